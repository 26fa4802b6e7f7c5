// The manifest texts the controller checks byte for byte (by their MD5).
#include "restorix/tool/manifest.h"

#include <gtest/gtest.h>

#include <sstream>

#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {
namespace {

// Algorithm 1 puts an MD5 line in the expected text unless a test changes it. The hash defaults to
// empty, which in a copy manifest still gives an empty Hash element.
cfgEntry Entry(u32 order, u32 mode, std::string source, std::string destination, std::string hash = "") {
  cfgEntry e;
  e.order = order;
  e.mode = mode;
  e.hashAlgorithm = 1;
  e.source = std::move(source);
  e.destination = std::move(destination);
  e.hash = std::move(hash);
  return e;
}

// Compares the whole output of AddCfgEntry, so that a moved line break or a changed tab fails the
// test.
TEST(CopyManifest, OneElementPerMode) {
  struct Case {
    const char* name;
    cfgEntry entry;
    bool piece;
    const char* text;
  };
  // Three rows pin how Source is derived. Without a separator the destination is kept whole; a
  // piece keeps its own name FileChunk2 instead of 42/current/big.bin; and in the ampersand row
  // the label ves022 is cut off and the rest escaped, the entry's own source playing no part.
  const Case cases[] = {
      {"filecopy", Entry(3, filecopy, "a.bin", "ves022/42/current/a.bin", "0123"), false,
       "\t<File order=\"3\"><Hash>0123</Hash><Source>42/current/a.bin</Source><Destination>ves022/42/current/a.bin"
       "</Destination><Mode>filecopy</Mode><Algorithm>MD5</Algorithm>\n</File>\n"},
      {"no separator", Entry(1, filecopy, "package.xml", "package.xml"), false,
       "\t<File order=\"1\"><Hash></Hash><Source>package.xml</Source><Destination>package.xml</Destination>"
       "<Mode>filecopy</Mode><Algorithm>MD5</Algorithm>\n</File>\n"},
      {"piece", Entry(5, fileappend, "FileChunk2", "ves022/42/current/big.bin", "ab"), true,
       "\t<File order=\"5\"><Hash>ab</Hash><Source>FileChunk2</Source><Destination>ves022/42/current/big.bin"
       "</Destination><Mode>fileappend</Mode><Algorithm>MD5</Algorithm>\n</File>\n"},
      {"filemove", Entry(2, filemove, "ves022/7/current/x", "ves022/7/previous/x"), false,
       "\t<File order=\"2\"><Hash></Hash><SourceVESKER>ves022/7/current/x</SourceVESKER>\n<Destination>"
       "ves022/7/previous/x</Destination>\n<Mode>filemove</Mode>\n<Algorithm>MD5</Algorithm>\n</File>\n"},
      {"dirmove", Entry(2, dirmove, "ves022/a", "ves022/b"), false,
       "\t<File order=\"2\"><Hash></Hash><SourceVESKER>ves022/a</SourceVESKER>\n<Destination>ves022/b"
       "</Destination><Mode>dirmove</Mode>\n<Algorithm>MD5</Algorithm>\n</File>\n"},
      {"filedelete", Entry(4, filedelete, "", "ves022/7/previous/x"), false,
       "\t<File order=\"4\"><Hash></Hash><Destination>ves022/7/previous/x</Destination>\n<Mode>filedelete</Mode>\n"
       "<Algorithm>MD5</Algorithm>\n</File>\n"},
      {"dirdelete", Entry(6, dirdelete, "ves022/old", ""), false,
       "\t<File order=\"6\"><Hash></Hash><Destination>ves022/old</Destination>\n<Mode>dirdelete</Mode>\n"
       "<Algorithm>MD5</Algorithm>\n</File>\n"},
      {"dirmake", Entry(1, dirmake, "", "ves022/7"), false,
       "\t<File order=\"1\"><Hash></Hash><Destination>ves022/7</Destination><Mode>dirmake</Mode>\n"
       "<Algorithm>MD5</Algorithm>\n</File>\n"},
      {"ssib", Entry(9, ssib, "/opt/pkg/img.bin", "", "ff"), false,
       "\t<File order=\"9\"><Hash>ff</Hash><Source>img.bin</Source>\n<Mode>ssib</Mode>\n"
       "<Algorithm>MD5</Algorithm>\n</File>\n"},
      {"ampersand", Entry(1, filecopy, "a&b", "ves022/7/current/a&b<>"), false,
       "\t<File order=\"1\"><Hash></Hash><Source>7/current/a&amp;b&lt;&gt;</Source><Destination>"
       "ves022/7/current/a&amp;b&lt;&gt;</Destination><Mode>filecopy</Mode><Algorithm>MD5</Algorithm>\n</File>\n"},
  };
  for (const Case& c : cases) {
    // A fresh stream for each row keeps earlier text out of the comparison. A failed EXPECT lets
    // the loop go on, and the name tells which row it was.
    std::ostringstream out;
    EXPECT_TRUE(AddCfgEntry(out, c.entry, c.piece)) << c.name;
    EXPECT_EQ(out.str(), c.text) << c.name;
  }
}

// A manifest without entries keeps both tags, and its tail ends in two line breaks.
TEST(CopyManifest, HeadAndTailWithoutElements) {
  std::ostringstream out;
  AddCfgHdr(out);
  AddCfgFtr(out);
  EXPECT_EQ(out.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VESKER_Update>\n</VESKER_Update>\n\n");
}

TEST(JournalManifest, RequestLayouts) {
  // Neither the hash abc nor this entry's source is read: the expected text has no Hash element,
  // and its input.xml is a literal in JrlBody.
  cfgEntry update = Entry(1, jrl_update_records, "input.xml", "", "abc");
  cfgEntry inventory = Entry(2, jrl_update_entire_inventory, "inv.xml", "", "def");
  // The largest unsigned 32-bit order is written as a signed number, so the text expects -1.
  cfgEntry query = Entry(4294967295u, jrl_query_event_records, "", "");
  query.hashAlgorithm = 2;  // no algorithm line
  // filemove is no journal request, so JrlBody takes its default branch and writes
  // jrl_query_current_records; algorithm 0 then gives the SHA1 line.
  cfgEntry other = Entry(3, filemove, "", "");
  other.hashAlgorithm = 0;
  std::ostringstream out;
  // One call takes all four entries, which also pins that they keep their given sequence between a
  // single head and tail.
  EXPECT_EQ(CreateJRLConfigFile(&out, {update, inventory, query, other}), 1);
  EXPECT_EQ(out.str(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VESKER_Update>\n"
            "\t<File order=\"1\">\n\t\t\t\t<Mode>jrl_update_records</Mode>\n\t\t\t\t<Source>input.xml</Source>\n"
            "\t\t<Algorithm>MD5</Algorithm>\n\t</File>\n"
            "\t<File order=\"2\">\n\t\t<Hash>def</Hash>\n\t\t<Source>inv.xml</Source>\n"
            "\t\t<Mode>jrl_update_entire_inventory</Mode>\n\t\t<Algorithm>MD5</Algorithm>\n\t</File>\n"
            "\t<File order=\"-1\">\n\t\t\t\t<Mode>jrl_query_event_records</Mode>\n\t</File>\n"
            "\t<File order=\"3\">\n\t\t\t\t<Mode>jrl_query_current_records</Mode>\n"
            "\t\t<Algorithm>SHA1</Algorithm>\n\t</File>\n"
            "</VESKER_Update>\n\n");
}

TEST(JournalManifest, DependencyQueryCarriesThePackageHash) {
  // No package.xml in the test's directory: the hash of a file that cannot
  // be opened.
  std::ostringstream out;
  // The names update.xml and output.xml do not reach the text. A package.xml in the working
  // directory would put its own hash in place of -1 and fail the test.
  CreateJRLConfigFile(&out, {Entry(1, jrl_query_dependency, "update.xml", "output.xml")});
  // Looks only for the body and the algorithm line; the head, the File tags and the tail are
  // compared in RequestLayouts.
  EXPECT_NE(out.str().find("\t\t<Source>package.xml</Source>\n\t\t<Hash>-1</Hash>\n\t\t<Mode>jrl_query_dependency"
                           "</Mode>\n\t\t<Algorithm>MD5</Algorithm>\n"),
            std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace rstx::tool
