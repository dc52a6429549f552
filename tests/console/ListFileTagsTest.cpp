/*
 * Checks ResolveListFile, which turns a numeric tag and a TListFileContext into a TListFileTarget.
 * The context holds folders, a domain, an alias and the field text, and the target holds an
 * action, a path, an optional example file name, a read-only flag, a dialog kind, and a NewField
 * when a default name was made. FindListFileRow tells whether a tag has a row at all. Every case
 * builds a fresh context from Context, so a Field set for one case never reaches the next. The
 * remote-account cases also pass MakeName, whose global counter shows how often a new data file
 * name was made.
 */
#include "console/ListFileTags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each folder ends in a backslash, so an expected path is the folder text followed directly by a
// name; for example, ConfigFolder plus join.txt gives C:\srv\config\join.txt. Field keeps its
// default here and is set per case.
TListFileContext Context() {
  TListFileContext c;
  c.ConfigFolder = "C:\\srv\\config\\";
  c.InstallFolder = "C:\\srv\\";
  c.SpamFolder = "C:\\srv\\spam\\";
  c.DomainName = "example.com";
  c.FirstAlias = "john";
  c.MailboxFolder = "C:\\srv\\mail\\example.com\\john\\";
  return c;
}

// Global call counter for MakeName; RemoteAccountFilesShareOneDataFileName resets it first, so the
// count there covers only that test's calls.
int madeNames = 0;
// Name maker handed to ResolveListFile: it joins the given folder, a backslash and
// remote.<alias>.00ab.dat, so alias john always yields a name ending in remote.john.00ab.dat.
std::string MakeName(const std::string& folder, const std::string& alias) {
  ++madeNames;
  return folder + "\\remote." + alias + ".00ab.dat";
}

TEST(ListFileTagsTest, EveryTagOpensItsFileWithItsExample) {
  // One row per tag: the Field text put into the context, then the action, path, example name and
  // read-only flag that ResolveListFile must return.
  struct Case {
    int tag;
    std::string field;
    TListFileAction action;
    std::string path;
    std::string example;
    bool readOnly;
  };
  using A = TListFileAction;
  // Relative field names resolve against ConfigFolder, while one with a drive stays as written
  // (tag 2). Empty-field tags use fixed names in the config, spam or mailbox folders, or under
  // ldap, doc or examples of the install folder. Tag 35 takes only the part before the semicolon,
  // and tag 67 reads its field as a domain. Only 62, 63 and 65 are read-only here.
  const std::vector<Case> cases = {
      {2, "join.txt", A::Editor, "C:\\srv\\config\\join.txt", "", false},
      {2, "D:\\lists\\join.txt", A::Editor, "D:\\lists\\join.txt", "", false},
      {4, "notify.txt", A::Editor, "C:\\srv\\config\\notify.txt", "", false},
      {5, "", A::Editor, "C:\\srv\\config\\externalbypass.dat", "bypass.dat", false},
      {6, "", A::Editor, "C:\\srv\\config\\greylist.dat", "bypass.dat", false},
      {7, "help.txt", A::Editor, "C:\\srv\\config\\help.txt", "", false},
      {8, "", A::AccountDefaults, "C:\\srv\\config\\default.ini", "", false},
      {9, "", A::Editor, "C:\\srv\\config\\interval.dat", "", false},
      {10, "", A::BlackWhite, "C:\\srv\\config\\filter.dat", "", false},
      {11, "", A::Editor, "C:\\srv\\config\\messages.dat", "messages.dat", false},
      {14, "", A::Editor, "C:\\srv\\config\\rbl.dat", "rbl.dat", false},
      {15, "", A::HeaderFooter, "C:\\srv\\config\\tags.dat", "", false},
      {17, "", A::Editor, "C:\\srv\\config\\relay.dat", "relay.dat", false},
      {19, "", A::BlackWhite, "C:\\srv\\mail\\example.com\\john\\filter.dat", "", false},
      {22, "text.txt", A::Editor, "C:\\srv\\config\\text.txt", "", false},
      {23, "", A::Editor, "C:\\srv\\mail\\example.com\\john\\norespond.dat", "", false},
      {28, "", A::BlackWhite, "C:\\srv\\config\\example.com\\filter.dat", "", false},
      {31, "", A::Editor, "C:\\srv\\ldap\\slapd.conf", "", false},
      {35, "first.txt;second.txt", A::Editor, "C:\\srv\\config\\first.txt", "", false},
      {45, "", A::Editor, "C:\\srv\\config\\diskquot.dat", "diskquot.dat", false},
      {52, "", A::Editor, "C:\\srv\\spam\\spambypass.dat", "bypass.dat", false},
      {53, "", A::DomainRights, "C:\\srv\\config\\domain.dat", "", false},
      {54, "", A::Editor, "C:\\srv\\mail\\example.com\\john\\spamadmin.dat", "spamadmin.dat", false},
      {60, "", A::Editor, "C:\\srv\\spam\\spamqueue.dat", "spamqueue.dat", false},
      {62, "", A::Editor, "C:\\srv\\doc\\readme.txt", "", true},
      {63, "", A::Editor, "C:\\srv\\doc\\releasenotes.txt", "", true},
      {65, "", A::Editor, "C:\\srv\\examples\\formalsyntax.dat", "", true},
      {67, "example.com", A::AccountDefaults, "C:\\srv\\config\\example.com\\default.ini", "", false},
      {72, "", A::Editor, "C:\\srv\\config\\virusmsgadmin.txt", "variables.dat", false},
      {79, "", A::Editor, "C:\\srv\\config\\sipsecbypass.dat", "bypass.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tag " + std::to_string(c.tag));
    // A fresh context per row, with only Field replaced, so the row's expectations depend on its
    // own field text alone.
    TListFileContext context = Context();
    context.Field = c.field;
    const TListFileTarget target = ResolveListFile(c.tag, context);
    EXPECT_EQ(target.Action, c.action);
    EXPECT_EQ(target.Path, c.path);
    EXPECT_EQ(target.Example, c.example);
    EXPECT_EQ(target.ReadOnly, c.readOnly);
    // No row here has a name left to default, so none may propose a field text; tags 1 and 3 below
    // do.
    EXPECT_FALSE(target.NewField);
  }
  // The dialogs get their kind: the bypass list of each black and white list
  // and the tabs of the account defaults.
  EXPECT_EQ(ResolveListFile(10, Context()).Kind, 24);
  // The three BlackWhite tags differ in kind as well as in path: 10 (the config filter.dat) gives
  // 24, 19 (the mailbox's) gives 69 and 28 (the domain's) gives 27.
  EXPECT_EQ(ResolveListFile(19, Context()).Kind, 69);
  EXPECT_EQ(ResolveListFile(28, Context()).Kind, 27);
  EXPECT_EQ(ResolveListFile(8, Context()).Kind, 3);
}

TEST(ListFileTagsTest, TagsWithoutARowOpenNothing) {
  // Negative, zero, gaps between tested tags (47, 64) and values past 79, the highest tag tested
  // here; each must give no row, action None and an empty path rather than some default file.
  for (int tag : {-1, 0, 47, 64, 80, 1000}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(FindListFileRow(tag), nullptr);
    const TListFileTarget target = ResolveListFile(tag, Context());
    EXPECT_EQ(target.Action, TListFileAction::None);
    EXPECT_TRUE(target.Path.empty());
  }
}

// Tags 1 and 3 with an empty Field build a name from the alias and return it in NewField for the
// caller to store, together with the path it resolves to.
TEST(ListFileTagsTest, EmptyListAndResponderFieldsGetTheirDefaultName) {
  TListFileContext context = Context();
  // Empty Field, domain example.com, alias john: NewField becomes example.com\john.txt and Path is
  // ConfigFolder followed by it.
  TListFileTarget list = ResolveListFile(1, context);
  ASSERT_TRUE(list.NewField);
  EXPECT_EQ(*list.NewField, "example.com\\john.txt");
  EXPECT_EQ(list.Path, "C:\\srv\\config\\example.com\\john.txt");
  EXPECT_EQ(list.Example, "listfile.dat");

  TListFileTarget responder = ResolveListFile(3, context);
  ASSERT_TRUE(responder.NewField);
  // The responder's field holds only john.txt; the domain's autoresp folder is added when building
  // Path and is not part of the stored text.
  EXPECT_EQ(*responder.NewField, "john.txt");
  EXPECT_EQ(responder.Path, "C:\\srv\\config\\example.com\\autoresp\\john.txt");
  EXPECT_EQ(responder.Example, "variables.dat");

  // A name with a folder stays as it is.
  context.Field = "other\\reply.txt";
  // A field with a folder part resolves against ConfigFolder, not autoresp, and nothing was
  // defaulted, so NewField stays empty.
  responder = ResolveListFile(3, context);
  EXPECT_FALSE(responder.NewField);
  EXPECT_EQ(responder.Path, "C:\\srv\\config\\other\\reply.txt");

  // A mailing list without list file and alias opens nothing.
  context = Context();
  // With no alias there is nothing to build a default name from, so the result names no file at
  // all rather than a bare folder.
  context.FirstAlias.clear();
  list = ResolveListFile(1, context);
  EXPECT_FALSE(list.NewField);
  EXPECT_TRUE(list.Path.empty());
}

// Each case feeds a domain, alias or field that could point outside its folder: parent-folder
// parts, a forward slash or backslash, a drive prefix. An empty path and no NewField show that the
// name is refused, not rewritten.
TEST(ListFileTagsTest, NamesFromTheAccountShownStayInsideTheirFolder) {
  struct Case {
    const char* what;
    int tag;
    std::string domain;
    std::string alias;
    std::string field;
  };
  const std::vector<Case> cases = {
      {"alias climbing out of autoresp", 3, "example.com", "..\\..\\settings", ""},
      {"alias with a separator", 3, "example.com", "a/b", ""},
      {"alias of dots", 1, "example.com", "..", ""},
      {"domain with a separator", 28, "..\\config", "john", ""},
      {"domain of dots", 3, "..", "john", ""},
      {"responder field climbing out", 3, "example.com", "john", "..\\..\\x.txt"},
      {"typed field climbing out", 2, "example.com", "john", "..\\users.cfg"},
      {"domain page name with a drive", 67, "example.com", "john", "C:evil"},
      {"remote data with a bad alias", 32, "example.com", "..", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TListFileContext context = Context();
    context.DomainName = c.domain;
    context.FirstAlias = c.alias;
    context.Field = c.field;
    context.MailboxFolder.clear();
    // MakeName is passed so that tag 32 can reach its name-making step; its alias of two dots must
    // still leave the path empty.
    const TListFileTarget target = ResolveListFile(c.tag, context, &MakeName);
    EXPECT_TRUE(target.Path.empty()) << target.Path;
    EXPECT_FALSE(target.NewField);
  }
}

// Tags 32, 37 and 38 open companion files of one remote data file, with .hdr, .dom and .rt added
// to the same base name. Only a resolve with an empty RemoteDataFile makes a name and reports it
// in NewRemoteDataFile.
TEST(ListFileTagsTest, RemoteAccountFilesShareOneDataFileName) {
  madeNames = 0;
  TListFileContext context = Context();
  // RemoteDataFile is empty, so MakeName runs once and its result plus .hdr becomes Path.
  const TListFileTarget headers = ResolveListFile(32, context, &MakeName);
  ASSERT_TRUE(headers.NewRemoteDataFile);
  EXPECT_EQ(madeNames, 1);
  EXPECT_EQ(headers.Path, "C:\\srv\\config\\example.com\\remote.john.00ab.dat.hdr");
  // The frame keeps the name; the other files use it without making another.
  context.RemoteDataFile = *headers.NewRemoteDataFile;
  const TListFileTarget domains = ResolveListFile(37, context, &MakeName);
  const TListFileTarget routing = ResolveListFile(38, context, &MakeName);
  // With RemoteDataFile set, neither resolve calls MakeName, so the counter is still 1 and neither
  // reports a new name.
  EXPECT_EQ(madeNames, 1);
  EXPECT_FALSE(domains.NewRemoteDataFile);
  EXPECT_EQ(domains.Path, "C:\\srv\\config\\example.com\\remote.john.00ab.dat.dom");
  EXPECT_EQ(routing.Path, "C:\\srv\\config\\example.com\\remote.john.00ab.dat.rt");
  // The routing file is the one offered redirect.dat as its example.
  EXPECT_EQ(routing.Example, "redirect.dat");
}

}  // namespace
