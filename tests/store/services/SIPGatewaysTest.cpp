/*
 * These tests cover TSIPGateways, which reads the gateway XML file into its Gateways vector and
 * writes it back with SaveToFile. LastLoad records how the last read went, and after a failed read
 * SaveAllowed and the argument-less SaveToFile refuse to overwrite that file. A load is skipped
 * while the file is the one last read or saved and is unchanged. Contacts left empty are built
 * from the first entry of the global domain list, so the fixture frees that list before and after
 * each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "store/accounts/DomainList.h"
#include "store/services/SIPGateways.h"
#include "support/TestInstallation.h"

namespace {

// One gateway as the writer lays it out (the XML tree puts the line break
// after each element's end).
const std::string kOneGateway =
    "<GATEWAYS><GATEWAY><ACTIVE>1</ACTIVE>\r\n"
    "<NOREGISTER>0</NOREGISTER>\r\n"
    "<TITLE>Provider &amp; Co</TITLE>\r\n"
    "<SERVER>sip.provider.test</SERVER>\r\n"
    "<PROXY>proxy.provider.test</PROXY>\r\n"
    "<USER>alice</USER>\r\n"
    "<PASS>s3cret</PASS>\r\n"
    "<CONTACT>alice@example.com</CONTACT>\r\n"
    "<EXPIRE>300</EXPIRE>\r\n"
    "<KEEPURI>0</KEEPURI>\r\n"
    "<REPLACEFROM>1</REPLACEFROM>\r\n"
    "<REPLACETO>1</REPLACETO>\r\n"
    "<MAXCALLS>4</MAXCALLS>\r\n"
    "<PREFIX>00</PREFIX>\r\n"
    "<REPLACE>+</REPLACE>\r\n"
    "<RESTRICT>1</RESTRICT>\r\n"
    "<RESTRICTEDUSERS>bob;carol</RESTRICTEDUSERS>\r\n"
    "<TARGETUSERS>dave</TARGETUSERS>\r\n"
    "<_REGISTERED>0</_REGISTERED>\r\n"
    "</GATEWAY>\r\n"
    "</GATEWAYS>\r\n";

class SIPGatewaysTest : public ::testing::Test {
 protected:
  SIPGatewaysTest() { FreeDomainList(); }
  ~SIPGatewaysTest() override { FreeDomainList(); }

  std::string Path() const { return installation.Native("config/sipgateways.dat"); }
  // It returns the native path of the written file, which lets a load take the write as its
  // argument.
  std::string WriteFile(const std::string& text) const { return installation.Write("config/sipgateways.dat", text); }

  testsupport::TestInstallation installation;
};

TEST_F(SIPGatewaysTest, ReadsEveryFieldAndWritesTheFileBackByteForByte) {
  WriteFile(kOneGateway);
  TSIPGateways model;
  // "&amp;" in the title decodes to "&", and each numeric element is read as a number.
  ASSERT_TRUE(model.LoadFromFile(Path()));
  EXPECT_EQ(model.LastLoad(), TFetchResult::Ok);
  ASSERT_EQ(model.Gateways.size(), 1u);
  const TSIPGatewayStruct& g = model.Gateways[0].Settings;
  EXPECT_TRUE(g.Active);
  EXPECT_FALSE(g.NoRegister);
  EXPECT_EQ(g.Title, "Provider & Co");
  EXPECT_EQ(g.Server, "sip.provider.test");
  EXPECT_EQ(g.Proxy, "proxy.provider.test");
  EXPECT_EQ(g.User, "alice");
  EXPECT_EQ(g.Pass, "s3cret");
  EXPECT_EQ(g.Contact, "alice@example.com");
  EXPECT_EQ(g.Expire, 300);
  EXPECT_TRUE(g.ReplaceFrom);
  EXPECT_TRUE(g.ReplaceTo);
  EXPECT_EQ(g.MaxCalls, 4);
  EXPECT_EQ(g.Prefix, "00");
  EXPECT_EQ(g.Replace, "+");
  EXPECT_TRUE(g.Restrict);
  EXPECT_EQ(g.RestrictedUsers, "bob;carol");
  EXPECT_EQ(g.TargetUsers, "dave");

  const std::string copy = installation.Native("config/copy.dat");
  ASSERT_TRUE(model.SaveToFile(copy));
  // The written file must equal the input byte for byte, including the CRLF after each element and
  // the field order.
  EXPECT_EQ(installation.Read("config/copy.dat"), kOneGateway);
  // The file holds a password: only its owner may read it.
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SIPGatewaysTest, LoadFillsInTheContactAndTheExpiry) {
  struct Case {
    const char* name;
    bool withDomain;
    std::string elements;
    std::string contact;
    int expire;
  };
  // Without a contact, one is built as user.server@first-domain. An expiry that is missing, 0 or
  // not a number becomes 600, but a negative one is kept.
  const std::vector<Case> cases = {
      {"contact from user, server and the first domain", true,
       "<USER>alice</USER><SERVER>sip.test</SERVER><EXPIRE>60</EXPIRE>", "alice.sip.test@example.com", 60},
      {"an empty domain list leaves the contact ending in @", false, "<USER>alice</USER><SERVER>sip.test</SERVER>",
       "alice.sip.test@", 600},
      {"a stored expiry of 0 reads as 600", true, "<CONTACT>c</CONTACT><EXPIRE>0</EXPIRE>", "c", 600},
      {"a negative expiry is kept", true, "<CONTACT>c</CONTACT><EXPIRE>-5</EXPIRE>", "c", -5},
      {"bad number text reads as 0, so 600", true, "<CONTACT>c</CONTACT><EXPIRE>soon</EXPIRE>", "c", 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Freeing the list in each case leaves example.com present only where the case asks for it.
    FreeDomainList();
    if (c.withDomain) {
      ASSERT_TRUE(AddDomainToList("example.com"));
    }
    TSIPGateways model;
    ASSERT_TRUE(model.LoadFromFile(WriteFile("<GATEWAYS><G>" + c.elements + "</G></GATEWAYS>")));
    ASSERT_EQ(model.Gateways.size(), 1u);
    EXPECT_EQ(model.Gateways[0].Settings.Contact, c.contact);
    EXPECT_EQ(model.Gateways[0].Settings.Expire, c.expire);
  }
}

TEST_F(SIPGatewaysTest, FlagsReadTrueInAnyCaseAndTheConsoleWritesRegisteredAsZero) {
  WriteFile("<GATEWAYS><GATEWAY><ACTIVE>TRUE</ACTIVE><KEEPURI>yes</KEEPURI><CONTACT>c</CONTACT>"
            "<_REGISTERED>1</_REGISTERED></GATEWAY><OTHER><CONTACT>d</CONTACT></OTHER></GATEWAYS>");
  TSIPGateways model;
  ASSERT_TRUE(model.LoadFromFile(Path()));
  // Flags read true for "TRUE" in any case but false for "yes". A stored _REGISTERED of 1 is read,
  // yet ToXML always writes 0.
  ASSERT_EQ(model.Gateways.size(), 2u);  // every child is a gateway, whatever its name
  EXPECT_TRUE(model.Gateways[0].Settings.Active);
  EXPECT_FALSE(model.Gateways[0].Settings.KeepURI);
  EXPECT_TRUE(model.Gateways[0].Settings.Registered);  // shown by the page
  const std::string xml = model.ToXML();
  EXPECT_EQ(xml.find("<_REGISTERED>1"), std::string::npos);
  EXPECT_NE(xml.find("<_REGISTERED>0</_REGISTERED>"), std::string::npos);
  // Empty texts are left out.
  EXPECT_EQ(xml.find("<TITLE"), std::string::npos);
  EXPECT_EQ(xml.find("<PROXY"), std::string::npos);
}

TEST_F(SIPGatewaysTest, LoadsAreSkippedWhileTheFileIsUnchanged) {
  TSIPGateways model;
  // Missing: the first load empties the list, later ones are skipped.
  model.Gateways.emplace_back();
  EXPECT_FALSE(model.LoadFromFile(Path()));
  EXPECT_EQ(model.LastLoad(), TFetchResult::Missing);
  EXPECT_TRUE(model.Gateways.empty());
  model.Gateways.emplace_back();
  // The file is still missing and unchanged, so this load is skipped and the added gateway stays.
  EXPECT_FALSE(model.LoadFromFile(Path()));
  EXPECT_EQ(model.Gateways.size(), 1u);

  // Saving remembers the written file, so loading it again is skipped...
  model.Gateways[0].Settings.Title = "edited";
  // Saving records the file it wrote, so the load below is skipped and the unsaved edit survives
  // it.
  ASSERT_TRUE(model.SaveToFile(Path()));
  model.Gateways[0].Settings.Title = "unsaved";
  EXPECT_FALSE(model.LoadFromFile(Path()));
  EXPECT_EQ(model.Gateways[0].Settings.Title, "unsaved");
  // ...until the file changes, also within the same second.
  WriteFile("<GATEWAYS><GATEWAY><TITLE>from the service</TITLE></GATEWAY></GATEWAYS>");
  ASSERT_TRUE(model.LoadFromFile(Path()));
  EXPECT_EQ(model.Gateways[0].Settings.Title, "from the service");
  // Another file is read even when its stamp matches.
  const std::string other = installation.Native("config/other.dat");
  // Saving elsewhere changes the remembered file, so the load of Path reads it again even though
  // its stamp has not changed.
  ASSERT_TRUE(model.SaveToFile(other));
  EXPECT_TRUE(model.LoadFromFile(Path()));
  // Gateways taken from a text (a fetched copy) no longer stand for the
  // file: its next load reads it again.
  EXPECT_TRUE(model.ReadXML("<GATEWAYS><GATEWAY><TITLE>fetched</TITLE></GATEWAY></GATEWAYS>"));
  // A gateway read from text gets the same defaults as one read from a file, such as the 600
  // expiry.
  EXPECT_EQ(model.Gateways[0].Settings.Expire, 600);
  EXPECT_TRUE(model.LoadFromFile(Path()));
  EXPECT_EQ(model.Gateways[0].Settings.Title, "from the service");
}

TEST_F(SIPGatewaysTest, AFileThatCouldNotBeReadWholeIsNeverWrittenOver) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t gateways;
  };
  const std::vector<Case> cases = {
      {"cut short", kOneGateway.substr(0, kOneGateway.size() / 2), 1},
      {"without its root", "<RULES><RULE/></RULES>", 0},
      {"not XML", "garbage", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.text);
    TSIPGateways model;
    model.LoadFromFile(Path());
    EXPECT_EQ(model.LastLoad(), TFetchResult::Failed);
    EXPECT_EQ(model.Gateways.size(), c.gateways);
    EXPECT_FALSE(model.SaveAllowed());
    // The argument-less save targets the file that failed and is refused, so that file keeps its
    // original text.
    EXPECT_FALSE(model.SaveToFile());
    EXPECT_EQ(installation.Read("config/sipgateways.dat"), c.text);
    // A copy elsewhere is still allowed.
    EXPECT_TRUE(model.SaveToFile(installation.Native("config/elsewhere.dat")));
  }
  // A name that is a folder cannot be read; an empty file is a missing one.
  TSIPGateways model;
  installation.Write("config/folder.dat/inside", "x");
  model.LoadFromFile(installation.Native("config/folder.dat"));
  EXPECT_EQ(model.LastLoad(), TFetchResult::Failed);
  // A file holding only whitespace reads as Missing, and writing over it is allowed.
  WriteFile("  \r\n");
  model.LoadFromFile(Path());
  EXPECT_EQ(model.LastLoad(), TFetchResult::Missing);
  EXPECT_TRUE(model.SaveAllowed());
}

TEST_F(SIPGatewaysTest, AFailedWriteIsReported) {
  TSIPGateways model;
  model.Gateways.emplace_back();
  installation.Write("config/plainfile", "x");
  // A path below a plain file cannot be created, so the save returns false.
  EXPECT_FALSE(model.SaveToFile(installation.Native("config/plainfile/sipgateways.dat")));
  // A fresh model has read no file, so there is no name to save to.
  EXPECT_FALSE(model.SaveToFile());  // no file read yet, no name to write
}

}  // namespace
