// fwlab commands that report: profiles, list, versions, counters, nvram.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "platform/fwlab/commands.h"
#include "platform/fwlab/json.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/server.h"
#include "platform/tavi/tavi.h"
#include "platform/tavi/tavi_records.h"

namespace fwlab {
namespace fs = std::filesystem;
namespace {

// Every command here that takes a server directory goes through this check first. A path without a
// server ends in a StoreError naming the path, before any lock is taken or file is loaded.
sim::Server OpenServer(const std::string& dir) {
  sim::Server s{fs::path(dir)};
  if (!s.Exists()) throw sim::StoreError(dir + " is not a simulated server (fwlab create makes one)");
  return s;
}

// The width of four is a minimum: 0x14 gives "0014", while a value above 0xFFFF prints all its
// digits, at most eight, which the buffer holds with room to spare.
std::string Hex4(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%04x", v);
  return b;
}

// Kilobytes are used only when nothing would be rounded away: 524288 gives "512 KB" and 1000 gives
// "1000 bytes". Zero divides evenly and so gives "0 KB".
std::string SizeText(std::uint32_t bytes) {
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KB" : std::to_string(bytes) + " bytes";
}

}  // namespace

// Needs neither a server nor a lock, since it reads only the profile table. The Json builder
// exists in both modes, but it is filled per profile and printed only for JSON output.
void CmdProfiles(const Command& c, std::ostream& out) {
  RequireWords(c, 0, 0);
  Json j;
  j.BeginArray();
  for (const profiles::ChipProfile& p : profiles::Profiles()) {
    if (c.json) {
      j.BeginObject().Field("name", p.name).Field("model", p.model).Field("family", p.family);
      j.Field("device_id", p.deviceId).Field("chip_rev_id", p.chipRevId).Field("ports", p.ports);
      j.Field("nvram_kind", sim::NvramKindName(p.nvramKind)).Field("nvram_size", p.nvramSize);
      j.Field("otp_size", p.otpSize).EndObject();
      continue;
    }
    // The singular gets a space in place of the "s", so "1 port " and "2 ports" take the same
    // width and the NVRAM column stays aligned. A width set with setw applies to the next item
    // only, which is why each padded column sets its own.
    out << std::left << std::setw(14) << p.name << std::setw(7) << p.model << " device " << Hex4(p.deviceId)
        << "  rev " << sim::Hex(p.chipRevId, 4) << "  " << p.ports << " port" << (p.ports > 1 ? "s" : " ") << "  "
        << sim::NvramKindName(p.nvramKind) << " " << SizeText(p.nvramSize)
        << (p.otpSize ? ", OTP " + std::to_string(p.otpSize) + " bytes" : "") << "\n";
  }
  if (c.json) out << j.EndArray().Text();
}

// The lock object lives until the function returns, so the settings and every adapter's identity
// and state are read under one hold of the lock.
void CmdList(const Command& c, std::ostream& out) {
  RequireWords(c, 1, 1);
  const sim::Server s = OpenServer(c.words[0]);
  const sim::Server::Lock lock = s.Acquire();
  const sim::Settings settings = s.LoadSettings();
  Json j;
  // The object and its "adapters" array are opened in text mode too, and then simply dropped. In
  // JSON mode they are closed by the EndArray and EndObject pair after the loop, so a change to
  // the nesting here must be matched there.
  j.BeginObject().Field("library_version", sim::FormatVersion(settings.library));
  j.Flag("handles_change_on_refresh", settings.handlesChangeOnRefresh).Key("adapters").BeginArray();
  if (!c.json)
    out << "Library version " << sim::FormatVersion(settings.library)
        << (settings.handlesChangeOnRefresh ? ", handles change on refresh" : "") << "\n";
  for (const std::string& name : s.AdapterNames()) {
    const sim::Identity id = s.LoadIdentity(name);
    const sim::State st = s.LoadState(name);
    if (c.json) {
      j.BeginObject().Field("interface", name).Field("profile", id.profile).Field("name", id.model);
      j.Field("family", id.family).Field("mac", sim::MacText(id.mac));
      j.Field("vendor_id", id.vendorId).Field("device_id", id.deviceId);
      j.Field("sub_vendor_id", id.subVendorId).Field("sub_device_id", id.subDeviceId);
      j.Field("chip_rev_id", id.chipRevId).Field("bus", id.bus).Field("device", id.device);
      j.Field("function", id.function).Field("port", id.port).Field("part", id.part);
      j.Field("nvram_kind", sim::NvramKindName(id.nvramKind)).Field("nvram_size", id.nvramSize);
      j.Field("otp_size", id.otpSize).Field("ext_phy_type", id.extPhyType).Field("driver_name", id.driverName);
      j.Field("driver_version", id.driverVersion).Flag("if_up", st.ifUp);
      j.Flag("driver_suspended", st.driverSuspended).Field("diag_pid", static_cast<std::uint64_t>(st.diagPid));
      j.EndObject();
      continue;
    }
    char pci[32];
    // Bus and device take two hex digits and the function one: bus 3, device 0, function 1 gives
    // "03:00.1".
    std::snprintf(pci, sizeof pci, "%02x:%02x.%x", id.bus, id.device, id.function);
    // A zero OTP size, external PHY type or diagnostic pid leaves its phrase out of the text. The
    // JSON record above carries these fields even when they are zero, so its set of keys is the
    // same for each adapter.
    out << std::left << std::setw(6) << name << " " << std::setw(12) << id.profile << " " << id.model << "\n"
        << "       family " << id.family << "  mac " << sim::MacText(id.mac) << "  pci " << pci << "  ids "
        << Hex4(id.vendorId) << ":" << Hex4(id.deviceId) << " " << Hex4(id.subVendorId) << ":"
        << Hex4(id.subDeviceId) << "  rev " << sim::Hex(id.chipRevId, 4) << "\n"
        << "       " << sim::NvramKindName(id.nvramKind) << " " << SizeText(id.nvramSize)
        << (id.otpSize ? ", OTP " + std::to_string(id.otpSize) + " bytes" : "")
        << (id.extPhyType ? ", external PHY " + sim::Hex(id.extPhyType, 3) : "") << " (" << id.part << ")"
        << "  driver " << id.driverName << " " << id.driverVersion << "  interface "
        << (st.ifUp ? "up" : "down") << (st.driverSuspended ? "  driver suspended" : "")
        << (st.diagPid ? "  diagnostic access: pid " + std::to_string(st.diagPid) : "") << "\n";
  }
  if (c.json) out << j.EndArray().EndObject().Text();
}

namespace {

// One shape for all families. A string that the adapter's family does not supply, or whose query
// failed, stays empty: the JSON then shows an empty string and the text form leaves the label out.
struct Versions {
  std::string bootCode, bootAgent, iscsi, ipmi, ump, ncsi, l2, phy;
  bool asfTable = false;
};

// The family picks which library query is made. Each query structure starts zeroed and gets its
// version constant before the call. A query that fails is not an error here: its fields stay
// empty, and a family other than 2, 4 or 5 returns with all of them empty.
Versions ReadVersions(std::uint32_t handle, std::uint32_t family) {
  Versions v;
  if (family == 2) {
    _TV_FW_INFO fw{};
    tavi::Set32(fw, tavi::fwinfo::kVersion, TV_FW_INFO_VERSION);
    if (TaviGetFirmwareInfo(handle, &fw) == TV_OK) {
      // The low byte is the number before the dot and the high byte the number after it, padded to
      // two digits: 0x0705 becomes "5.07". The longest result, "255.255", fits the buffer.
      const std::uint16_t bc = common::LoadLe16(tavi::Span(fw), tavi::fwinfo::kBootCodeVersion);
      char text[16];
      std::snprintf(text, sizeof text, "%d.%02d", bc & 0xFF, bc >> 8);
      // A zero word counts as no boot code, so the text stays empty and CmdVersions prints "-"
      // instead of "0.00".
      if (bc != 0) v.bootCode = text;
      v.bootAgent = tavi::GetText(fw, tavi::fwinfo::kBootAgent);
      v.iscsi = tavi::GetText(fw, tavi::fwinfo::kIscsi);
    }
    // Asked for separately from the firmware information, so either query can succeed without the
    // other. The version of this structure is a single byte at its start, hence the direct store
    // instead of Set32. For family 2 the IPMI version comes from this table, and success alone
    // marks the table as valid.
    _TV_ASF_TABLE asf{};
    asf.bytes[0] = TV_ASF_TABLE_VERSION;
    if (TaviGetASFTable(handle, &asf) == TV_OK) {
      v.asfTable = true;
      v.ipmi = tavi::GetText(asf, tavi::asf::kIpmiVersion);
    }
  } else if (family == 4) {
    // This family and the next report their versions as finished text, so nothing has to be
    // decoded from numbers. Only this branch fills the UMP field.
    _TV_Q19_FW_INFO q{};
    tavi::Set32(q, tavi::q19::kVersion, TV_Q19_FW_INFO_VERSION);
    if (TaviGetQ19FwInfo(handle, &q) == TV_OK) {
      v.bootCode = tavi::GetText(q, tavi::q19::kBootCode);
      v.bootAgent = tavi::GetText(q, tavi::q19::kBootAgent);
      v.ump = tavi::GetText(q, tavi::q19::kUmp);
      v.ipmi = tavi::GetText(q, tavi::q19::kIpmi);
      v.iscsi = tavi::GetText(q, tavi::q19::kIscsi);
      v.ncsi = tavi::GetText(q, tavi::q19::kNcsi);
    }
  } else if (family == 5) {
    // Only this branch fills the L2 and external PHY fields. It leaves UMP and IPMI empty.
    _TV_Q57_FW_INFO q{};
    tavi::Set32(q, tavi::q57::kVersion, TV_Q57_FW_INFO_VERSION);
    if (TaviGetQ57FwInfo(handle, &q) == TV_OK) {
      v.bootCode = tavi::GetText(q, tavi::q57::kBootCode);
      v.bootAgent = tavi::GetText(q, tavi::q57::kBootAgent);
      v.iscsi = tavi::GetText(q, tavi::q57::kIscsi);
      v.l2 = tavi::GetText(q, tavi::q57::kL2);
      v.phy = tavi::GetText(q, tavi::q57::kExtPhy);
      v.ncsi = tavi::GetText(q, tavi::q57::kNcsi);
    }
  }
  return v;
}

// Closes the library however the command ends.
struct LibrarySession {
  // When this throws, the object was never fully constructed, so its destructor does not run and
  // TaviUninitialize is called only after a successful open.
  LibrarySession() {
    if (TaviInitializeEx(0) != TV_OK) throw sim::StoreError("the management library stand-in cannot open the server");
  }
  ~LibrarySession() { TaviUninitialize(); }
};

}  // namespace

// Reads versions through the management library's calls, not through the server object, which
// serves only to check the directory and supply its path. Unlike list, counters and nvram, it
// takes no server lock itself.
void CmdVersions(const Command& c, std::ostream& out) {
  RequireWords(c, 1, 1);
  const sim::Server s = OpenServer(c.words[0]);
  // The stand-in finds its server through the environment, as the programs'
  // library does.
  ::setenv(sim::kServerEnvVar, fs::absolute(s.dir()).c_str(), 1);
  // Must stay below the setenv call, so that the library already sees the chosen server when it
  // opens. Any throw further down unwinds through this object and closes the library.
  LibrarySession session;
  std::uint32_t count = 0;
  if (TaviGetNumPhyNicEx(&count) != TV_OK) throw sim::StoreError("TaviGetNumPhyNicEx failed");
  std::vector<std::uint32_t> handles(count);
  // With no adapters the vector is empty and its data pointer may be null, so the call is skipped.
  // The loop then does nothing and JSON output is an empty array.
  if (count && TaviGetAllPhyNicHandles(handles.data(), count) != TV_OK)
    throw sim::StoreError("TaviGetAllPhyNicHandles failed");
  Json j;
  j.BeginArray();
  for (std::uint32_t h : handles) {
    _TV_ADAPTER_INFO_EX a{};
    tavi::Set32(a, tavi::adapter::kVersion, TV_ADAPTER_INFO_EX_VERSION);
    // An adapter whose information cannot be read is left out of the listing, and the others are
    // still shown.
    if (TaviGetPhyNic(h, &a) != TV_OK) continue;
    // Starts as an empty string because the result of the next call is not checked: if that call
    // writes nothing, the name prints as empty.
    char name[64] = "";
    TaviGetServiceName(h, name, sizeof name);
    const std::uint32_t family = tavi::Get32(a, tavi::adapter::kFamily);
    const Versions v = ReadVersions(h, family);
    if (c.json) {
      j.BeginObject().Field("interface", name).Field("family", family).Field("boot_code", v.bootCode);
      j.Field("boot_agent", v.bootAgent).Field("iscsi", v.iscsi).Field("ipmi", v.ipmi).Field("ump", v.ump);
      j.Field("ncsi", v.ncsi).Field("l2", v.l2).Field("ext_phy", v.phy).Flag("asf_table", v.asfTable);
      j.EndObject();
      continue;
    }
    // Prints a label only when there is a version to go with it. The boot code does not use this,
    // because it has its own "-" for an empty value.
    const auto show = [&](std::string_view label, const std::string& text) {
      if (!text.empty()) out << "  " << label << " " << text;
    };
    out << std::left << std::setw(6) << name << " " << tavi::GetText(a, tavi::adapter::kName) << "\n      ";
    out << " boot code " << (v.bootCode.empty() ? "-" : v.bootCode);
    show("boot agent", v.bootAgent);
    show("iSCSI", v.iscsi);
    show("IPMI", v.ipmi);
    show("UMP", v.ump);
    show("NC-SI", v.ncsi);
    show("L2", v.l2);
    show("PHY", v.phy);
    // Limited to family 2 because ReadVersions asks for the table only there. In JSON the flag is
    // present for each listed adapter and is false for the other families.
    if (family == 2) out << "  ASF table " << (v.asfTable ? "valid" : "none");
    out << "\n";
  }
  if (c.json) out << j.EndArray().Text();
}

// Works on one named scope or, without a second word, on each adapter followed by the server as a
// whole. The lock is held throughout, so a reset of several scopes happens under one hold.
void CmdCounters(const Command& c, std::ostream& out) {
  RequireWords(c, 1, 2);
  const sim::Server s = OpenServer(c.words[0]);
  const sim::Server::Lock lock = s.Acquire();
  std::vector<std::string> scopes;
  if (c.words.size() == 2) {
    if (c.words[1] != kServerScope && !s.HasAdapter(c.words[1]))
      throw sim::StoreError("no adapter " + c.words[1] + " in " + s.dir().string());
    scopes.push_back(c.words[1]);
  } else {
    scopes = s.AdapterNames();
    scopes.emplace_back(kServerScope);
  }
  // Only the presence of the option counts, not its value.
  const bool reset = c.Option("reset") != nullptr;
  Json j;
  j.BeginObject();
  for (const std::string& scope : scopes) {
    // The store keeps the whole server's counters under an empty key, while the user types and
    // sees the scope name. The translation is made here for loading and resetting alike.
    const std::string key = scope == kServerScope ? std::string() : scope;
    if (reset) {
      // Overwrites the stored record with a default one without reading it first. Only the
      // selected scopes are touched, so naming one adapter leaves the others' counts alone.
      s.SaveCounters(key, sim::Counters{});
      continue;
    }
    const sim::Counters n = s.LoadCounters(key);
    if (c.json) {
      // The scope name is the key here, so the result is an object of objects and not an array.
      // The per-call counts are nested one level deeper, which is why two EndObject calls follow.
      j.Key(scope).BeginObject().Field("words_read", n.wordsRead).Field("words_written", n.wordsWritten);
      j.Field("bytes_changed", n.bytesChanged).Field("otp_words_read", n.otpWordsRead);
      j.Field("otp_words_written", n.otpWordsWritten).Field("restarts", n.restarts);
      j.Field("power_cuts", n.powerCuts).Field("device_time_ns", n.deviceTimeNs).Key("calls").BeginObject();
      for (const auto& [op, k] : n.calls) j.Field(op, k);
      j.EndObject().EndObject();
      continue;
    }
    out << scope << ": " << n.wordsRead << " words read, " << n.wordsWritten << " written, " << n.bytesChanged
        << " bytes changed";
    if (n.otpWordsRead || n.otpWordsWritten)
      out << ", OTP " << n.otpWordsRead << " words read, " << n.otpWordsWritten << " written";
    out << ", " << n.restarts << " restarts";
    if (n.powerCuts) out << ", " << n.powerCuts << " power cuts";
    char ms[32];
    // Nanoseconds divided by a million give milliseconds, shown to the microsecond: 1234567 ns
    // prints as "1.235".
    std::snprintf(ms, sizeof ms, "%.3f", n.deviceTimeNs / 1e6);
    out << ", device time " << ms << " ms\n";
    for (const auto& [op, k] : n.calls) out << "    " << std::left << std::setw(24) << op << k << "\n";
  }
  // Returns before the JSON text is written, so a reset answers with this one plain line in either
  // mode.
  if (reset) {
    out << "counters reset\n";
    return;
  }
  if (c.json) out << j.EndObject().Text();
}

// Reads the adapter's whole NVRAM into memory, then either writes it raw to the file given by
// "out" or prints a hex dump.
void CmdNvram(const Command& c, std::ostream& out) {
  RequireWords(c, 2, 2);
  const sim::Server s = OpenServer(c.words[0]);
  const sim::Server::Lock lock = s.Acquire();
  if (!s.HasAdapter(c.words[1])) throw sim::StoreError("no adapter " + c.words[1] + " in " + s.dir().string());
  const std::vector<std::uint8_t> bytes = s.OpenNvram(s.LoadIdentity(c.words[1])).ReadAll();
  if (const std::string* file = c.Option("out")) {
    sim::WriteFileAtomic(*file, bytes);
    out << bytes.size() << " bytes written to " << *file << "\n";
    return;
  }
  // 16 bytes a line; a run of lines equal to the one before shows as "*".
  bool skipping = false;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    const std::size_t n = std::min<std::size_t>(16, bytes.size() - at);
    // The comparison is with the 16 bytes just before in the image, which equal the last printed
    // line throughout a run. In 64 bytes of 0xFF, offset 0 is printed, offset 16 gives "*", and 32
    // and 48 print nothing. The first test keeps the iterator from going below the start, and a
    // short last line is always printed.
    if (at >= 16 && n == 16 && std::equal(bytes.begin() + at, bytes.begin() + at + 16, bytes.begin() + at - 16)) {
      if (!skipping) out << "*\n";
      skipping = true;
      continue;
    }
    skipping = false;
    char line[128];
    // The length returned by each snprintf is where the next piece starts. An eight-digit offset
    // with its space takes 9 characters and 16 bytes take 48, well within the buffer.
    int len = std::snprintf(line, sizeof line, "%08zx ", at);
    for (std::size_t i = 0; i < n; ++i) len += std::snprintf(line + len, sizeof line - len, " %02x", bytes[at + i]);
    out << line << "  ";
    for (std::size_t i = 0; i < n; ++i) out << (bytes[at + i] >= 0x20 && bytes[at + i] < 0x7F ? char(bytes[at + i]) : '.');
    out << "\n";
  }
  // Closes the dump with the total size in hex, so the extent is known even when the last lines
  // were folded into "*": 1024 bytes give "00000400". The number base and fill are put back
  // because the stream belongs to the caller.
  out << std::setw(8) << std::setfill('0') << std::right << std::hex << bytes.size() << std::dec << std::setfill(' ') << "\n";
}

}  // namespace fwlab
