// The controller's journal log, <server>/bmc/journal.xml:
//
//   <Journal>
//     <Current>  the latest Device record of each component </Current>
//     <History>  every Device record taken, in order, each with time="<ms>" </History>
//     <Events>   one <Event time="" action="" componentID=""/> per record taken </Events>
//   </Journal>
//
// and the answers of the journal-log and dependency queries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bmc {

std::filesystem::path JournalFile(const std::filesystem::path& server);

enum class JournalQueryKind { kCurrent, kHistory, kEvents };
// From the manifest's mode word, e.g. "jrl_query_history_records".
std::optional<JournalQueryKind> ParseJournalQuery(std::string_view mode);

// Takes the Device elements of a record set (root <Records>) into the
// journal; `entire` replaces the current records with them. Gives an error
// text, empty on success.
std::string JournalAddRecords(const std::filesystem::path& server, const std::filesystem::path& records,
                              std::uint64_t nowMs, bool entire);
// Writes the records (root <Records>) or events (root <Events>) asked for.
std::string JournalQuery(const std::filesystem::path& server, JournalQueryKind kind,
                         const std::filesystem::path& output);
// Checks the verCompat entries of a package description against the
// current records (a component at min_version or later) and writes the
// answer: <DependencyCheck><status>0</status></DependencyCheck>, or status 1
// with one <Failed componentID="" min_version="" installed=""/> per unmet
// entry. Only the entries for `systemId` count: those whose
// versionSupportedSystems list it, and those that list no system.
std::string DependencyQuery(const std::filesystem::path& server, const std::filesystem::path& package,
                            const std::filesystem::path& output, const std::string& systemId);

// The journal as text, for fwlab (an empty journal when there is none).
std::string JournalText(const std::filesystem::path& server);

// Compares dotted versions part by part, numbers as numbers: <0, 0, >0.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace bmc
