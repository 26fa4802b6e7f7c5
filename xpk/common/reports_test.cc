/*
 * Compares the reports with whole expected strings, so a changed tab, line end or attribute order
 * fails as surely as a wrong value. Adapter supplies the same device each time, and the tests
 * alter single fields before calling the builders, which need no hardware and no open stream. The
 * cases cover listed and unlisted adapters, the error forms and the escaping of texts.
 */
#include "xpk/common/reports.h"

#include <gtest/gtest.h>

namespace xpk_common {
namespace {

// Stores only the pointer, so the row must outlive the device; null makes an adapter that the
// reports leave out. msg_id keeps its default, which the execution report shows as success.
device_info Adapter(config_entry* row) {
  device_info d;
  d.vendor_id = 0x1d9f;
  d.device_id = 0xa040;
  d.subsys_vendor_id = 0x1734;
  d.subsys_id = 0x107f;
  d.bus = 2;
  d.device = 0;
  d.function = 1;
  d.display_name = "Corvane Q40";
  d.fam_ver_text = "3.21.0";
  d.config = row;
  return d;
}

TEST(Reports, ListsOnlyAdaptersWithARow) {
  config_entry row;
  row.fam_ver_text = "4.4.2";
  // The middle adapter has no row and must leave no trace between the other two, which share one
  // row.
  std::vector<device_info> devs = {Adapter(&row), Adapter(nullptr), Adapter(&row)};
  // Turns the result to false with the text of id 8 for this adapter alone; the first one still
  // reports success.
  devs[2].msg_id = 8;
  // A short id shows the padding: 0xa must come out as 000a.
  devs[2].device_id = 0xa;
  const std::string device0 =
      "<Device vendorID=\"1d9f\" deviceID=\"a040\" subVendorID=\"1734\" subDeviceID=\"107f\" bus=\"2\" device=\"0\" "
      "function=\"1\" display=\"Corvane Q40\">\n";
  const std::string device2 =
      "<Device vendorID=\"1d9f\" deviceID=\"000a\" subVendorID=\"1734\" subDeviceID=\"107f\" bus=\"2\" device=\"0\" "
      "function=\"1\" display=\"Corvane Q40\">\n";
  EXPECT_EQ(ExecutionReport(devs),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TVRExecution lang=\"en\">\n\t" + device0 +
                "\t\t<Application componentType=\"FRMW\" version=\"3.21.0\" display=\"Corvane Q40\">\n"
                "\t\t\t<Package version=\"4.4.2\"/>\n\t\t\t<SPStatus result=\"true\">\n"
                "\t\t\t\t<Message id=\"0\">Update success.</Message>\n\t\t\t</SPStatus>\n\t\t</Application>\n\t</Device>\n\t" +
                device2 +
                "\t\t<Application componentType=\"FRMW\" version=\"3.21.0\" display=\"Corvane Q40\">\n"
                "\t\t\t<Package version=\"4.4.2\"/>\n\t\t\t<SPStatus result=\"false\">\n"
                "\t\t\t\t<Message id=\"8\">Update failure. Firmware programming utility returned an error.</Message>\n"
                "\t\t\t</SPStatus>\n\t\t</Application>\n\t</Device>\n"
                "\t<RebootRequired>1</RebootRequired>\n</TVRExecution>\n");
  // The failed adapter appears here like the other, since the fragment does not look at msg_id.
  EXPECT_EQ(JournalFragment(devs),
            device0 + "\t<Application componentType=\"FRMW\" version=\"3.21.0\" display=\"Corvane Q40\" />\n</Device>\n" +
                device2 + "\t<Application componentType=\"FRMW\" version=\"3.21.0\" display=\"Corvane Q40\" />\n</Device>\n");
  EXPECT_EQ(InventoryReport(devs),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TVRInventory lang=\"en\">\n\t" + device0 +
                "\t\t<Application componentType=\"FRMW\" version=\"3.21.0\" display=\"Corvane Q40\" />\n\t</Device>\n\t" +
                device2 +
                "\t\t<Application componentType=\"FRMW\" version=\"3.21.0\" display=\"Corvane Q40\" />\n\t</Device>\n"
                "</TVRInventory>\n");
}

TEST(Reports, NothingListedAndErrorForms) {
  const std::vector<device_info> none = {Adapter(nullptr)};
  EXPECT_EQ(InventoryReport(none), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TVRInventory lang=\"en\" />\n");
  // The fallback is the complete error form, so it also says that no reboot is required.
  EXPECT_EQ(ExecutionReport(none), ExecutionErrorForm(kMsgNoDevices));
  EXPECT_EQ(JournalFragment(none), "");
  EXPECT_EQ(ExecutionErrorForm(11),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TVRExecution lang=\"en\">\n"
            "\t<SPStatus result=\"false\" code=\"1\">\n\t\t<Message id=\"11\">\n"
            "\t\t\tUpdate failure. No supported devices found.\n\t\t</Message>\n\t</SPStatus>\n"
            "\t<RebootRequired>0</RebootRequired>\n</TVRExecution>\n");
  EXPECT_EQ(InventoryErrorForm(3),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TVRInventory lang=\"en\">\n\t<SPStatus result=\"false\">\n"
            "\t\t<Message id=\"3\">\n\t\t\tDependency failure. Could not read configuration file.\n\t\t</Message>\n"
            "\t</SPStatus>\n</TVRInventory>\n");
  EXPECT_STREQ(MessageText(2), "Dependency failure. Unsuppported operating system.");
  // The last id of the table: an entry dropped or added before it would shift this text.
  EXPECT_STREQ(MessageText(12), "Update failure. Failed to update family version in NVRAM.");
}

TEST(Reports, TextsFromAdaptersAreEscaped) {
  EXPECT_EQ(XmlEscape("A&B <x> \"q\" 'a'"), "A&amp;B &lt;x&gt; &quot;q&quot; &apos;a&apos;");
  // Tab, line feed and 0x7f give one "?" each.
  EXPECT_EQ(XmlEscape("tab\tnl\n\x7f"), "tab?nl??");
  // The two bytes of the accented letter stay together; the two stray bytes at the end become one
  // "?" each.
  EXPECT_EQ(XmlEscape("caf\xc3\xa9 \xff\xc3"), "caf\xc3\xa9 ??");
  config_entry row;
  row.fam_ver_text = "1.0";
  device_info d = Adapter(&row);
  d.display_name = "Q40 \"<LOM>\"";
  // Left as it is, the quotation mark in the name would end the attribute early.
  EXPECT_NE(InventoryReport({d}).find("display=\"Q40 &quot;&lt;LOM&gt;&quot;\""), std::string::npos);
}

}  // namespace
}  // namespace xpk_common
