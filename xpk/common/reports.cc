/*
 * Builds the XML as strings in memory and leaves the writing to File, so the builders can be
 * compared whole without a stream. The two full reports start from the fixed head, walk the
 * adapters in order, skip those without a configuration row, and add a Device element through
 * DeviceOpen with an Application part of their own. Texts of adapters and rows pass through
 * XmlEscape before they are formatted. With no adapter listed, the execution report turns into an
 * error form, while the inventory report becomes an empty element.
 */
#include "xpk/common/reports.h"

#include <cstdarg>

#include "common/text_format.h"
#include "xpk/common/output_file.h"

namespace xpk_common {
namespace {

// The position is the message id, so an entry stands at the number MessageId gives it and
// kMessageCount grows with the list; an entry left out at the end would be a null pointer.
constexpr const char* kMessages[kMessageCount] = {
    "Update success.",
    "Dependency failure. Invalid usage.",
    "Dependency failure. Unsuppported operating system.",
    "Dependency failure. Could not read configuration file.",
    "Dependency failure. Could not open output file.",
    "Dependency failure. Library out of date.",
    "Update failure. Library could not be initialized.",
    "Update failure. Could not allocate memory.",
    "Update failure. Firmware programming utility returned an error.",
    "Update failure. Could not acquire network adapter list.",
    "Update failure. Damaged firmware image.",
    "Update failure. No supported devices found.",
    "Update failure. Failed to update family version in NVRAM.",
};

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format, its values start at 3.
__attribute__((format(printf, 2, 3))) void Append(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  out += common::VFormat(format, args);
  va_end(args);
}

// Length of the well-formed UTF-8 sequence at `s`, or 0.
std::size_t Utf8Length(std::string_view s) {
  // Reads the first byte unasked, so the view must not be empty; XmlEscape calls this only at a
  // byte it has.
  const auto c = static_cast<unsigned char>(s[0]);
  const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // A sequence cut off by the end of the text counts as malformed, which also keeps the loop below
  // inside the view.
  if (n == 0 || n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
  return n;
}

bool Listed(const device_info& d) { return d.config != nullptr; }
bool AnyListed(const std::vector<device_info>& devs) {
  for (const device_info& d : devs)
    if (Listed(d)) return true;
  return false;
}

// The device element's opening tag with its attributes, as every report
// writes it.
void DeviceOpen(std::string& out, const device_info& d, const char* indent) {
  // Ids are padded to four hex digits (0xa gives 000a), while bus, device and function are plain
  // decimal.
  Append(out,
         "%s<Device vendorID=\"%04x\" deviceID=\"%04x\" subVendorID=\"%04x\" subDeviceID=\"%04x\" bus=\"%d\" "
         "device=\"%d\" function=\"%d\" display=\"%s\">\n",
         indent, d.vendor_id, d.device_id, d.subsys_vendor_id, d.subsys_id, d.bus, d.device, d.function,
         XmlEscape(d.display_name).c_str());
}

std::string Version(const device_info& d) { return XmlEscape(d.fam_ver_text); }
std::string Display(const device_info& d) { return XmlEscape(d.display_name); }

}  // namespace

// An id of 13 or more gives an empty text instead of a read past the table.
const char* MessageText(unsigned id) { return id < kMessageCount ? kMessages[id] : ""; }

std::string XmlEscape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const std::size_t n = Utf8Length(text.substr(i));
      // A malformed byte costs one "?" and a step of one byte, so a good character right after it
      // is kept; an accepted sequence is copied whole.
      out += n == 0 ? std::string_view("?") : text.substr(i, n);
      i += n == 0 ? 1 : n;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += u < 0x20 || u == 0x7F ? '?' : c;
    }
    ++i;
  }
  return out;
}

std::string ExecutionReport(const std::vector<device_info>& devs) {
  if (!AnyListed(devs)) return ExecutionErrorForm(kMsgNoDevices);
  std::string out = kXmlHead;
  out += "<TVRExecution lang=\"en\">\n";
  for (const device_info& d : devs) {
    if (!Listed(d)) continue;
    DeviceOpen(out, d, "\t");
    // The Application's version is the one read from the adapter, the Package's the one in its
    // row. A msg_id of 0 means success; a negative one becomes a huge unsigned id and gets an
    // empty text.
    Append(out,
           "\t\t<Application componentType=\"FRMW\" version=\"%s\" display=\"%s\">\n\t\t\t<Package version=\"%s\"/>\n"
           "\t\t\t<SPStatus result=\"%s\">\n\t\t\t\t<Message id=\"%d\">%s</Message>\n\t\t\t</SPStatus>\n"
           "\t\t</Application>\n\t</Device>\n",
           Version(d).c_str(), Display(d).c_str(), XmlEscape(d.config->fam_ver_text).c_str(),
           d.msg_id != 0 ? "false" : "true", d.msg_id, MessageText(static_cast<unsigned>(d.msg_id)));
  }
  // Says 1 as soon as an adapter is listed, even when its update failed; the error form says 0.
  Append(out, "\t<RebootRequired>%u</RebootRequired>\n</TVRExecution>\n", 1u);
  return out;
}

std::string JournalFragment(const std::vector<device_info>& devs) {
  // Has neither XML head nor root element: the result is a plain run of Device elements, empty
  // when none is listed.
  std::string out;
  for (const device_info& d : devs) {
    if (!Listed(d)) continue;
    DeviceOpen(out, d, "");
    Append(out, "\t<Application componentType=\"FRMW\" version=\"%s\" display=\"%s\" />\n</Device>\n",
           Version(d).c_str(), Display(d).c_str());
  }
  return out;
}

std::string InventoryReport(const std::vector<device_info>& devs) {
  std::string out = kXmlHead;
  if (!AnyListed(devs)) return out + "<TVRInventory lang=\"en\" />\n";
  out += "<TVRInventory lang=\"en\">\n";
  for (const device_info& d : devs) {
    if (!Listed(d)) continue;
    DeviceOpen(out, d, "\t");
    Append(out, "\t\t<Application componentType=\"FRMW\" version=\"%s\" display=\"%s\" />\n\t</Device>\n",
           Version(d).c_str(), Display(d).c_str());
  }
  return out + "</TVRInventory>\n";
}

std::string ExecutionErrorForm(unsigned id) {
  std::string out = kXmlHead;
  Append(out,
         "<TVRExecution lang=\"en\">\n\t<SPStatus result=\"false\" code=\"1\">\n\t\t<Message id=\"%u\">\n\t\t\t%s\n"
         "\t\t</Message>\n\t</SPStatus>\n\t<RebootRequired>%u</RebootRequired>\n</TVRExecution>\n",
         id, MessageText(id), 0u);
  return out;
}

std::string InventoryErrorForm(unsigned id) {
  std::string out = kXmlHead;
  // Unlike the execution form, this one has no code attribute and no RebootRequired element.
  Append(out,
         "<TVRInventory lang=\"en\">\n\t<SPStatus result=\"false\">\n\t\t<Message id=\"%u\">\n\t\t\t%s\n"
         "\t\t</Message>\n\t</SPStatus>\n</TVRInventory>\n",
         id, MessageText(id));
  return out;
}

void print_xpk_execution(const std::vector<device_info>& devs, File& report, File& fragment) {
  report.Write(ExecutionReport(devs));
  // With no adapter listed, the report holds the error form and nothing is added to the fragment.
  if (AnyListed(devs)) fragment.Write(JournalFragment(devs));
}

void print_xpk_inventory(const std::vector<device_info>& devs, File& report) {
  report.Write(InventoryReport(devs));
}

}  // namespace xpk_common
