// The downgrade rule shared by every firmware kind: a same or older image
// is refused in command-line mode unless forced, and asked about otherwise.
#pragma once

namespace od1 {

// 0 to go on (forced, or the user said yes), else 35 with its message.
int ConfirmDowngrade(bool force, const char* question);

}  // namespace od1
