// Reading "package.xml", the getSystemId line and the journal-log record set.
#include "restorix/tool/package_xml.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/testing.h"
#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {
namespace {

// Runs in a directory of its own, where it writes package.xml.
class InPackageDir : public ::testing::Test {
 protected:
  // The code under test gets no path and finds package.xml through the working directory, so the
  // change must come before the file is written. The old path is saved first for TearDown, which
  // leaves the directory before the member tmp is destroyed.
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(tmp.path());
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads it. Opening truncates, so a test may call this again to replace the file.
  void Package(const std::string& text) { std::ofstream("package.xml") << text; }
  odtest::TempDir tmp;
  std::filesystem::path old_;
};

// The id is the last four characters of its line, so "12345" gives "2345", and a trailing carriage
// return is not counted. A match on the first line, a line without its line feed and a value of
// only two characters all give an empty id.
TEST(SystemId, FromTheSystemIdLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"Server X\nSystem ID: 0A1B\n", "0A1B"},  {"Server X\nSystem ID=0A1B\n", "0A1B"},
      {"Server X\nSystem ID: 12345\n", "2345"}, {"System ID: 0A1B\n", ""},
      {"x\nSystem ID: 0A1B", ""},               {"x\nSystem ID: 0A\n", ""},
      {"x\nSystem ID: 0A1B\r\n", "0A1B"},       {"", ""},
  };
  for (const auto& [output, id] : cases) EXPECT_EQ(SystemIdFromOutput(output), id) << output;
}

// Ids compare as text: "10" wins over "9" because '1' sorts before '9', and a Device without the
// attribute is passed over. The id becomes a directory name in the repository, so "../x" and "-rf"
// are refused.
TEST_F(InPackageDir, ComponentIds) {
  struct Case {
    const char* name;
    const char* xml;  // nullptr: no file
    bool found;
    // Used only when found is true; otherwise the caller's string must stay as it was.
    const char* id;
  };
  const Case cases[] = {
      {"one device", "<SoftwareComponent><SupportedDevices><Device componentID=\"0815\"/></SupportedDevices>"
                     "</SoftwareComponent>", true, "0815"},
      {"smallest of two lists", "<SoftwareComponent><SupportedDevices><Device componentID=\"B7\"/></SupportedDevices>"
                                "<SupportedDevices><Device componentID=\"A3\"/></SupportedDevices></SoftwareComponent>",
       true, "A3"},
      {"text order", "<SoftwareComponent><SupportedDevices><Device componentID=\"9\"/><Device componentID=\"10\"/>"
                     "<Device/></SupportedDevices></SoftwareComponent>", true, "10"},
      {"device outside a list", "<SoftwareComponent><Device componentID=\"1\"/></SoftwareComponent>", false, ""},
      {"root name case", "<softwareComponent><SupportedDevices><Device componentID=\"1\"/></SupportedDevices>"
                         "</softwareComponent>", false, ""},
      {"not well-formed", "<SoftwareComponent>", false, ""},
      {"no file", nullptr, false, ""},
      {"leaves the repository", "<SoftwareComponent><SupportedDevices><Device componentID=\"../x\"/>"
                                "</SupportedDevices></SoftwareComponent>", false, ""},
      {"an option", "<SoftwareComponent><SupportedDevices><Device componentID=\"-rf\"/>"
                    "</SupportedDevices></SoftwareComponent>", false, ""},
  };
  for (const Case& c : cases) {
    // Without this the "no file" case would read the XML left by the case before it.
    std::filesystem::remove("package.xml");
    if (c.xml != nullptr) Package(c.xml);
    // A new object for each case keeps an earlier error code from satisfying the check below.
    RollbackVesker v;
    std::string id = "before";
    EXPECT_EQ(v.get_comp_id(id), c.found) << c.name;
    EXPECT_EQ(id, c.found ? c.id : "before") << c.name;
    if (!c.found) {
      EXPECT_EQ(v.getQLAYError(), QLAY_PACKAGEXMLERROR) << c.name;
    }
  }
}

// The first verCompat has no system list and so applies to every system. The second lists 0A1B
// twice and lacks two attributes, which shows how repeats and gaps are written.
constexpr char kIndented[] = R"(<?xml version="1.0"?>
<SoftwareComponent vendorVersion="1.2.3">
  <Name>
    <Display>Corvane firmware, release</Display>
  </Name>
  <ComponentType value="FRMW"/>
  <versionCompatibilities>
    <verCompat type="t" componentType="c" componentID="1" min_version="2"/>
    <verCompat type="u" componentID="5">
      <versionSupportedSystems>
        <versionSystemID>0A1B</versionSystemID>
        <versionSystemID>0A1B</versionSystemID>
      </versionSupportedSystems>
    </verCompat>
  </versionCompatibilities>
</SoftwareComponent>
)";

TEST_F(InPackageDir, PackageInfoIndentedOrNot) {
  std::string compact;
  // Drops line feeds and the indentation after a tag, but keeps single spaces inside text and
  // between attributes: the one in "Corvane firmware" follows an 'e'. The empty() test must
  // precede back(), which is undefined on an empty string.
  for (const char c : std::string(kIndented))
    if (c != '\n' && !(c == ' ' && !compact.empty() && (compact.back() == '>' || compact.back() == ' ')))
      compact += c;
  for (const std::string& text : {std::string(kIndented), compact}) {
    Package(text);
    std::string display, type, version;
    // The second entry appears once per matching versionSystemID, hence twice, without its absent
    // attributes or its system list.
    EXPECT_EQ(getPkgInfo("0A1B", display, type, version),
              "<versionCompatibilities><verCompat type=\"t\" componentType=\"c\" componentID=\"1\" "
              "min_version=\"2\"></verCompat><verCompat type=\"u\" componentID=\"5\" ></verCompat><verCompat "
              "type=\"u\" componentID=\"5\" ></verCompat></versionCompatibilities>")
        << text;
    // The display name ends at the comma.
    EXPECT_EQ(display, "Corvane firmware");
    EXPECT_EQ(type, "FRMW");
    EXPECT_EQ(version, "1.2.3");
    // With no system id, only the entry without a system list remains.
    EXPECT_EQ(getPkgInfo("", display, type, version),
              "<versionCompatibilities><verCompat type=\"t\" componentType=\"c\" componentID=\"1\" "
              "min_version=\"2\"></verCompat></versionCompatibilities>");
  }
}

TEST_F(InPackageDir, PackageInfoOrderRules) {
  Package("<SoftwareComponent><ComponentType value=\"A\"/><Name><Display>N</Display></Name></SoftwareComponent>");
  // The preset shows that a missing vendorVersion leaves the caller's value alone.
  std::string display, type, version = "kept";
  EXPECT_EQ(getPkgInfo("0A1B", display, type, version), "");  // no versionCompatibilities
  EXPECT_EQ(display, "");  // a Name after the type is not read
  EXPECT_EQ(type, "A");
  EXPECT_EQ(version, "kept");
  // Under another root name even a vendorVersion that is present is not taken.
  Package("<Other vendorVersion=\"9\"/>");
  EXPECT_EQ(getPkgInfo("0A1B", display, type, version), "");
  EXPECT_EQ(version, "kept");
}

TEST_F(InPackageDir, RecordSets) {
  RollbackVesker v;
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Records>";
  // Without package.xml or getSystemId: empty values, the caller's id.
  EXPECT_EQ(v.getJRLXml("7&8", ""),
            head + "<Device AgentID=\"3\" componentID=\"7&amp;8\" display=\"\" ><Application componentType=\"\" "
                   "version=\"\" display=\"\" /></Device></Records>");
  // A bare Device is wrapped in Records and keeps its own componentID "1"; the caller's "x" does
  // not replace it.
  EXPECT_EQ(v.getJRLXml("x", "<Device componentID=\"1\"/>"),
            head + "<Device componentID=\"1\" AgentID=\"3\"/></Records>");
  // Only Device elements are carried over. An existing AgentID "9" stays, and "3" is appended
  // where there is none.
  EXPECT_EQ(v.getJRLXml("x", "<Records>\n <Device AgentID=\"9\" a=\"1\"/>\n <!-- c -->\n <Other/>\n"
                             " <Device a=\"2\"/>\n <Device a=\"3\"/>\n</Records>"),
            head + "<Device AgentID=\"9\" a=\"1\"/><Device a=\"2\" AgentID=\"3\"/><Device a=\"3\" AgentID=\"3\"/>"
                   "</Records>");
  // Text that does not parse gives an empty record set, unlike empty text, which makes the record
  // come from the package description.
  EXPECT_EQ(v.getJRLXml("x", "<Device"), head + "</Records>");
}

}  // namespace
}  // namespace rstx::tool
