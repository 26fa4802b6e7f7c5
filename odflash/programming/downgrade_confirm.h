// The downgrade rule shared by every firmware kind: a same or older image
// is refused in command-line mode unless forced, and asked about otherwise.
#pragma once

namespace od1 {

// 0 to go on (forced, or the user said yes), else 35 with its message.
int ConfirmDowngrade(bool force, const char* question);
// Whether ConfirmDowngrade would put its question to the user (not forced,
// not in command-line mode).
bool DowngradeAsks(bool force);

}  // namespace od1
