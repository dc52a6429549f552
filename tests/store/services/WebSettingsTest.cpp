/*
 * Tests the web server site settings: loading webserver.dat into the global WebSettings,
 * normalising what is read, writing it back, and converting the older sectioned webserver.cfg.
 * Each test gets a fresh installation from TestInstallation. The fixture resets the remembered
 * file state and the site list before and after, because both are shared globals. Cases cover a
 * byte-for-byte rewrite with mode 0600, defaults for absent elements, path styles taken from a
 * server settings byte, skipped loads of unchanged files, refused overwrites of a file that failed
 * to load, site lookup by name or address and one-time legacy conversion.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "foundation/mime/Base64.h"
#include "store/settings/ServerSettingsState.h"
#include "store/services/WebSettings.h"
#include "support/TestInstallation.h"

namespace {

// The byte of the server settings that the special-path test sets to 0, 1 or 2 to pick the path
// style.
constexpr std::size_t kSlashPathsOffset = 22122;

// A site with every scalar and one item in each list, as a file would hold it.
const std::string kSample =
    "<WEB><OPTIONS><RELOADISAPI>500</RELOADISAPI><HTTP10>1</HTTP10></OPTIONS>"
    "<HOST><USEGLOBAL>0</USEGLOBAL><NAME/><PATH>html\\</PATH></HOST>"
    "<HOST><USEGLOBAL>1</USEGLOBAL><NAME>www.example.com</NAME><DESC>Shop &amp; more</DESC>"
    "<IP>10.0.0.1;10.0.0.2</IP><PATH>c:\\web\\shop\\</PATH><NOKEEPOPENHTTP>1</NOKEEPOPENHTTP>"
    "<LOGGING>1</LOGGING><LOGGINGDEBUG>1</LOGGINGDEBUG><LOGGINGPATH>logs\\</LOGGINGPATH>"
    "<DELETELOGS>7</DELETELOGS><NOSCRIPTS>1</NOSCRIPTS><NOREAD>0</NOREAD><WRITE>1</WRITE>"
    "<NOWEBDAV>1</NOWEBDAV><NOPOST>1</NOPOST><EXECUTABLES>1</EXECUTABLES><DIRLIST>1</DIRLIST>"
    "<DEFAULTHOST>shop</DEFAULTHOST><MAXCONNECTIONS>20</MAXCONNECTIONS><AUTHMODE>1</AUTHMODE>"
    "<AUTHADMIN>1</AUTHADMIN><AUTHDOMAINADMIN>0</AUTHDOMAINADMIN><AUTHUSERS>1</AUTHUSERS>"
    "<EXPIRATIONMODE>2</EXPIRATIONMODE><EXPIRATIONMINS>30</EXPIRATIONMINS>"
    "<EXTENSIONS><ITEM><EXT>.PHP</EXT><MODULE>(cgi)C:\\PHP\\php-cgi.exe</MODULE><TITLE>PHP</TITLE></ITEM>"
    "<ITEM><EXT>.x</EXT><MODULE>c:\\isapi\\x.dll</MODULE><TITLE>x</TITLE></ITEM>"
    "<ITEM><EXT>.pl</EXT><MODULE>c:\\perl\\perl.exe</MODULE><TITLE>perl</TITLE></ITEM></EXTENSIONS>"
    "<SPECIAL><ITEM><TITLE>/scripts/run</TITLE><MODULE>m.dll</MODULE><SCRIPT>s</SCRIPT></ITEM></SPECIAL>"
    "<DEFAULTS><ITEM><DOC>index.html</DOC></ITEM><ITEM><DOC>index.php</DOC></ITEM></DEFAULTS>"
    "<MIME><ITEM><EXT>.a</EXT><MIME>x/a</MIME></ITEM><ITEM><EXT>.b</EXT><MIME>x/b</MIME></ITEM>"
    "<ITEM><EXT>.c</EXT><MIME>x/c</MIME></ITEM></MIME>"
    "<DIRECTORIES><ITEM><ALIAS>docs\\old</ALIAS><PATH>c:\\docs\\</PATH></ITEM></DIRECTORIES>"
    "<HEADERS><ITEM><HEADER>X-Site</HEADER><VAL>shop</VAL></ITEM></HEADERS>"
    "<REDIRECT><ITEM><WHAT>/a</WHAT><TO>/b</TO></ITEM></REDIRECT>"
    "<ERRORS><ITEM><ERROR>404</ERROR><TYPE>2</TYPE><VAL>http://x/</VAL></ITEM></ERRORS>"
    "<ACCESS><ITEM><IP>10.0.0.9</IP><MODE>1</MODE></ITEM></ACCESS>"
    "<USERS><ITEM><NAME>ann</NAME><PASS>pw</PASS></ITEM></USERS>"
    "</HOST></WEB>";

class WebSettingsTest : public ::testing::Test {
 protected:
  // Constructor and destructor both reset the file state and clear the sites, so no test sees
  // another's loaded settings.
  WebSettingsTest() {
    SetDefaultServerFolders();
    ResetWebSettingsFile();
    ClearWebHosts(false);
  }
  ~WebSettingsTest() override {
    ResetWebSettingsFile();
    ClearWebHosts(false);
  }
  std::string Path() const { return installation.Native("config/webserver.dat"); }
  // Load always writes the file first and then reads it from disk, so every load goes through the
  // file.
  void Load(const std::string& text) {
    installation.Write("config/webserver.dat", text);
    LoadWebSettings(Path());
  }
  // at() makes a missing site throw instead of reading past the list.
  static const TWebHost& Host(std::size_t i) { return WebSettings().Hosts.at(i); }

  testsupport::TestInstallation installation;
};

TEST_F(WebSettingsTest, ReadsEverySiteFieldAndRewritesItsOwnFileByteForByte) {
  Load(kSample);
  EXPECT_EQ(WebSettingsLoadResult(), TFetchResult::Ok);
  const TWebSettings& s = WebSettings();
  EXPECT_EQ(s.ReloadISAPI, 500);
  EXPECT_TRUE(s.HTTP10);
  ASSERT_EQ(s.Hosts.size(), 2u);
  // Site 0 has no NAME and no MIME element; site 1 sets every field.
  const TWebHost& h = Host(1);
  EXPECT_TRUE(h.UseGlobal);
  EXPECT_EQ(h.Name, "www.example.com");
  EXPECT_EQ(h.Desc, "Shop & more");
  EXPECT_EQ(h.IP, "10.0.0.1;10.0.0.2");
  EXPECT_TRUE(h.NoKeepOpenHTTP && h.Logging && h.LoggingDebug && h.NoScripts && h.Write && h.NoWebDAV &&
              h.NoPost && h.Executables && h.DirList);
  EXPECT_FALSE(h.NoRead);
  EXPECT_EQ(h.DeleteLogs, 7);
  EXPECT_EQ(h.MaxConnections, 20);
  EXPECT_EQ(h.ExpirationMode, 2);
  EXPECT_EQ(h.ExpirationMins, 30);
  EXPECT_EQ(h.Auth.Mode, 1);
  EXPECT_TRUE(h.Auth.Admin && h.Auth.Users);
  EXPECT_FALSE(h.Auth.DomainAdmin);
  EXPECT_EQ(h.Auth.UserList, (std::vector<TWebUser>{{"ann", "pw"}}));
  EXPECT_EQ(h.Defaults, (std::vector<std::string>{"index.html", "index.php"}));
  EXPECT_EQ(h.Redirect, (std::vector<TWebRedirect>{{"/a", "/b"}}));
  EXPECT_EQ(h.Errors, (std::vector<TWebError>{{"404", 2, "http://x/"}}));
  EXPECT_EQ(h.Access, (std::vector<TWebAccess>{{"10.0.0.9", 1}}));
  EXPECT_EQ(h.Headers, (std::vector<std::string>{"X-Site: shop"}));
  // Normalised on the way in.
  EXPECT_EQ(h.Extensions, (std::vector<TWebScriptMap>{{".php", "c:\\php\\php-cgi.exe", "php", kWebHandlerCGI},
                                                      {".x", "c:\\isapi\\x.dll", "x", kWebHandlerISAPI},
                                                      {".pl", "c:\\perl\\perl.exe", "perl", kWebHandlerCGI}}));
  // Extensions and modules are lowercased and a (cgi) prefix becomes the handler kind; without a
  // prefix, the .dll module counts as ISAPI and the .exe one as CGI. ScriptMaps equals this
  // normalised list.
  EXPECT_EQ(s.ScriptMaps, h.Extensions);
  EXPECT_EQ(h.Mime, (std::vector<TWebMimeType>{{".a", "x/a"}, {".b", "x/b"}, {".c", "x/c"}}));
  EXPECT_EQ(Host(0).Mime.size(), 12u);  // no MIME element: the defaults
  // Under path style 0, the special path loses its leading slash and takes backslashes, while the
  // alias takes / separators with a slash at each end.
  EXPECT_EQ(h.Special, (std::vector<TWebSpecial>{{"scripts\\run", "m.dll", "s"}}));
  EXPECT_EQ(h.Directories, (std::vector<TWebAlias>{{"/docs/old/", "c:\\docs\\"}}));

  const std::string written = WebSettingsToXML();
  // On writing, CGI modules get the (cgi) prefix back, even the perl one that had none, while the
  // ISAPI .dll is written bare. The special path is written as /scripts/run again.
  EXPECT_NE(written.find("<MODULE>(cgi)c:\\php\\php-cgi.exe</MODULE>"), std::string::npos);
  EXPECT_NE(written.find("<MODULE>c:\\isapi\\x.dll</MODULE>"), std::string::npos);
  EXPECT_NE(written.find("<MODULE>(cgi)c:\\perl\\perl.exe</MODULE>"), std::string::npos);
  EXPECT_NE(written.find("<TITLE>/scripts/run</TITLE>"), std::string::npos);
  // A ".dll" module with a ")" of its own keeps its prefix, or the next read would cut it.
  EXPECT_EQ(FormatScriptHandler("lib(v2).dll", kWebHandlerISAPI), "(isapi)lib(v2).dll");
  // The held header line is split at its colon again into HEADER and VAL, joined by CRLF.
  EXPECT_NE(written.find("<HEADER>X-Site</HEADER>\r\n<VAL>shop</VAL>"), std::string::npos);

  ASSERT_TRUE(SaveWebSettings(Path()));
  EXPECT_EQ(installation.Read("config/webserver.dat"), written);
  struct stat info {};
  ASSERT_EQ(::stat(Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // site users' passwords
  // Loading the saved file and writing it out again gives the same text, so normalisation is
  // stable across rounds.
  LoadWebSettings(Path());
  EXPECT_EQ(WebSettingsToXML(), written);
}

TEST_F(WebSettingsTest, LoadNormalisesWhatTheFileLeavesOpen) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t reload;
    std::size_t hosts;
    std::size_t mimeOfLast;
  };
  // Each row gives the expected ReloadISAPI, site count and MIME count of the last site.
  // ReloadISAPI is 20000 when OPTIONS is absent and 0 when OPTIONS lacks the value, and MIME falls
  // back to 12 defaults when absent or empty. Only HOST children count, and no HOST at all yields
  // the default site alone.
  const std::vector<Case> cases = {
      {"no OPTIONS keeps the reload default", "<WEB><HOST><NAME>a</NAME></HOST></WEB>", 20000, 1, 12},
      {"OPTIONS without RELOADISAPI reads 0", "<WEB><OPTIONS/><HOST/></WEB>", 0, 1, 12},
      {"an empty MIME element keeps the defaults", "<WEB><HOST><MIME/></HOST></WEB>", 20000, 1, 12},
      {"no sites: the default site alone", "<WEB><OPTIONS><RELOADISAPI>9</RELOADISAPI></OPTIONS></WEB>", 9, 1, 12},
      {"only HOST children are sites", "<WEB><HOST/><SITE/><HOST/></WEB>", 20000, 2, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.text);
    EXPECT_EQ(WebSettings().ReloadISAPI, c.reload);
    ASSERT_EQ(WebSettings().Hosts.size(), c.hosts);
    EXPECT_EQ(WebSettings().Hosts.back().Mime.size(), c.mimeOfLast);
  }

  // Texts are cut to 255 bytes; numbers read leniently.
  Load("<WEB><HOST><NAME>" + std::string(300, 'n') + "</NAME><MAXCONNECTIONS>many</MAXCONNECTIONS></HOST></WEB>");
  EXPECT_EQ(Host(0).Name, std::string(255, 'n'));
  EXPECT_EQ(Host(0).MaxConnections, 0);
  EXPECT_NE(WebSettingsToXML().find("<MAXCONNECTIONS/>"), std::string::npos);  // 0 is written empty
}

TEST_F(WebSettingsTest, SpecialPathsFollowTheServersPathStyle) {
  struct Case {
    std::uint8_t style;
    const char* stored;
    const char* held;
  };
  // Style 0 turns /cgi/bin into cgi\bin, style 1 turns \cgi\bin into cgi/bin, and style 2 turns
  // the mixed /cgi\bin into cgi\bin; in each case the leading separator is dropped.
  for (const Case& c : std::vector<Case>{{0, "/cgi/bin", "cgi\\bin"},
                                         {1, "\\cgi\\bin", "cgi/bin"},
                                         {2, "/cgi\\bin", "cgi\\bin"}}) {
    SCOPED_TRACE(c.stored);
    ServerSettings().SetByte(kSlashPathsOffset, c.style);
    Load(std::string("<WEB><HOST><SPECIAL><ITEM><TITLE>") + c.stored + "</TITLE></ITEM></SPECIAL></HOST></WEB>");
    ASSERT_EQ(Host(0).Special.size(), 1u);
    EXPECT_EQ(Host(0).Special[0].Path, c.held);
  }
  // The settings byte is global, so it goes back to 0 for later tests.
  ServerSettings().SetByte(kSlashPathsOffset, 0);
}

TEST_F(WebSettingsTest, LoadsAreSkippedWhileTheFileIsUnchanged) {
  Load("<WEB><HOST><NAME>first</NAME></HOST></WEB>");
  WebSettings().Hosts[0].Name = "edited";
  // The file is unchanged since the last load, so the edit in memory survives.
  LoadWebSettings(Path());
  EXPECT_EQ(Host(0).Name, "edited");
  // A save is read again on the next load (its stamp is not remembered).
  ASSERT_TRUE(SaveWebSettings(Path()));
  WebSettings().Hosts[0].Name = "unsaved";
  LoadWebSettings(Path());
  EXPECT_EQ(Host(0).Name, "edited");
  // A rewrite within the same second is seen.
  installation.Write("config/webserver.dat", "<WEB><HOST><NAME>second</NAME></HOST></WEB>");
  LoadWebSettings(Path());
  EXPECT_EQ(Host(0).Name, "second");
  // Missing: the default site alone.
  LoadWebSettings(installation.Native("config/none.dat"));
  EXPECT_EQ(WebSettingsLoadResult(), TFetchResult::Missing);
  ASSERT_EQ(WebSettings().Hosts.size(), 1u);
  EXPECT_EQ(Host(0).Name, "");
  // The default site also brings back the ReloadISAPI default of 20000.
  EXPECT_EQ(WebSettings().ReloadISAPI, 20000);
}

TEST_F(WebSettingsTest, AFileThatCouldNotBeReadWholeIsNeverWrittenOver) {
  const std::string cut = kSample.substr(0, kSample.size() - 20);
  for (const std::string& text : {cut, std::string("<HOSTS/>"), std::string("\x01\x02 binary")}) {
    SCOPED_TRACE(text.substr(0, 20));
    ResetWebSettingsFile();
    Load(text);
    EXPECT_EQ(WebSettingsLoadResult(), TFetchResult::Failed);
    // After a failed load, saving to that path is refused and the file keeps its text, while a
    // save to another path still succeeds.
    EXPECT_FALSE(WebSettingsSaveAllowed(Path()));
    EXPECT_FALSE(SaveWebSettings(Path()));
    EXPECT_EQ(installation.Read("config/webserver.dat"), text);
    EXPECT_TRUE(SaveWebSettings(installation.Native("config/copy.dat")));
  }
  // Once the file reads well again, saving is allowed.
  Load(kSample);
  EXPECT_TRUE(SaveWebSettings(Path()));
  // config/plain is a file, so no path under it can be written.
  installation.Write("config/plain", "x");
  EXPECT_FALSE(SaveWebSettings(installation.Native("config/plain/webserver.dat")));
}

TEST_F(WebSettingsTest, FindsSitesByNameThenByAddress) {
  Load("<WEB><HOST/><HOST><NAME>own.test</NAME><IP>10.0.0.1</IP></HOST>"
       "<HOST><USEGLOBAL>1</USEGLOBAL><NAME>shared.test</NAME><IP>10.0.0.2;10.0.0.3</IP></HOST></WEB>");
  struct Case {
    const char* name;
    bool raw;
    bool missing;
    const char* addresses;
    int site;
  };
  for (const Case& c : std::vector<Case>{{"own.test:8080", false, false, "", 1},
                                         {"", false, true, "", 0},
                                         {"shared.test", false, false, "", 0},
                                         {"shared.test", true, false, "", 2},
                                         {"OWN.test", false, true, "", -1},
                                         {"unknown.test", false, false, "", 0},
                                         {"unknown.test", true, true, "10.0.0.9; 10.0.0.3", 2},
                                         {"unknown.test", false, true, "10.0.0.3", 0},
                                         {"unknown.test", false, true, "10.0.0.1", 1}}) {
    SCOPED_TRACE(std::string(c.name) + " " + c.addresses);
    EXPECT_EQ(FindWebHost(c.name, c.raw, c.missing, c.addresses), c.site);
  }
}

// The legacy sectioned file, written the way its description has it.
std::string LegacyFile() {
  // The site text carried inside a Virtual-Host value, with a description, its own DefaultPath,
  // AuthMode and a Default section.
  const std::string example =
      "Description=Example\r\nDefaultPath=c:\\ignored\r\nAuthMode=1\r\n\r\n[Default]\r\nhome.html\r\n";
  std::string encoded = Base64Encode(example);
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();  // "=" would end the value
  return "; web server configuration\r\n"
         "DefaultPath=c:\\web\\root\r\n"
         "HTTP10=1\r\n"
         "Restart_ISAPI=500\r\n"
         "Logging=1\r\n"
         "MaxConnections=50 # comment\r\n"
         "\r\n"
         "[Alias]\r\n"
         "/Scripts=c:/web/scripts\r\n"
         "empty=\r\n"
         "\r\n"
         "[Default]\r\n"
         "Index.html\r\n"
         "; not a document\r\n"
         "\r\n"
         "[IP-Restriction]\r\n"
         "10.0.0.1=1\r\n"
         "\r\n"
         "[mime]\r\n"
         ".PDF=Application/PDF\r\n"
         ".html=text/x-html\r\n"
         "\r\n"
         "[Redirect]\r\n"
         "/old=/new\r\n"
         "\r\n"
         "[Headers]\r\n"
         "X-Powered-By: web\r\n"
         "\r\n"
         "[Filter]\r\n"
         ".php=(cgi)c:\\php\\php.exe|PHP\r\n"
         "\r\n"
         "[Auth-Users]\r\n"
         "Admin=pw1\r\n"
         "\r\n"
         "[Errors]\r\n"
         "404=1;c:\\web\\404.html\r\n"
         "\r\n"
         "[Virtual-Host]\r\n"
         "www.example.com=c:\\web\\example|" + encoded + "\r\n"
         "www.example.com/app/run=c:\\apps\\app.dll|\r\n"
         "other.test=c:\\web\\other|\r\n";
}

TEST_F(WebSettingsTest, ConvertsTheLegacyFileOnce) {
  installation.Write("config/webserver.cfg", LegacyFile());
  // With no .dat present, loading converts the .cfg, writes the .dat and renames the .cfg to
  // .cfg.old.
  LoadWebSettings();
  EXPECT_FALSE(installation.Exists("config/webserver.cfg"));
  EXPECT_EQ(installation.Read("config/webserver.cfg.old"), LegacyFile());
  ASSERT_TRUE(installation.Exists("config/webserver.dat"));

  const TWebSettings& s = WebSettings();
  EXPECT_TRUE(s.HTTP10);
  EXPECT_EQ(s.ReloadISAPI, 500);
  ASSERT_EQ(s.Hosts.size(), 3u);  // the special path made no site of its own
  const TWebHost& top = Host(0);
  EXPECT_EQ(top.Path, "c:\\web\\root");  // "DefaultPath" of the top level only
  EXPECT_TRUE(top.Logging);
  // The # comment after 50 is dropped.
  EXPECT_EQ(top.MaxConnections, 50);
  EXPECT_FALSE(top.UseGlobal);
  // Saved and read again: the alias as a "/" path.
  EXPECT_EQ(top.Directories, (std::vector<TWebAlias>{{"/scripts/", "c:\\web\\scripts\\"}}));
  // Index.html is lowercased, and the ; line is skipped.
  EXPECT_EQ(top.Defaults, (std::vector<std::string>{"index.html"}));
  EXPECT_EQ(top.Access, (std::vector<TWebAccess>{{"10.0.0.1", 1}}));
  // The 12 defaults plus one: .html overrides the default at index 0, and the lowercased .pdf is
  // appended.
  ASSERT_EQ(top.Mime.size(), 13u);
  EXPECT_EQ(top.Mime[0], (TWebMimeType{".html", "text/x-html"}));
  EXPECT_EQ(top.Mime[12], (TWebMimeType{".pdf", "application/pdf"}));
  EXPECT_EQ(top.Redirect, (std::vector<TWebRedirect>{{"/old", "/new"}}));
  EXPECT_EQ(top.Headers, (std::vector<std::string>{"X-Powered-By: web"}));
  EXPECT_EQ(top.Extensions, (std::vector<TWebScriptMap>{{".php", "c:\\php\\php.exe", "php", kWebHandlerCGI}}));
  EXPECT_EQ(top.Auth.UserList, (std::vector<TWebUser>{{"admin", "pw1"}}));
  EXPECT_EQ(top.Errors, (std::vector<TWebError>{{"404", 1, "c:\\web\\404.html"}}));

  const TWebHost& example = Host(1);
  EXPECT_EQ(example.Name, "www.example.com");
  EXPECT_EQ(example.Path, "c:\\web\\example");
  // Description and AuthMode come from the encoded site text, but the path is the one before |,
  // not that text's DefaultPath.
  EXPECT_EQ(example.Desc, "Example");
  EXPECT_EQ(example.Auth.Mode, 1);
  EXPECT_FALSE(example.UseGlobal);
  EXPECT_EQ(example.Defaults, (std::vector<std::string>{"home.html"}));
  EXPECT_EQ(example.Special, (std::vector<TWebSpecial>{{"app\\run", "c:\\apps\\app.dll", ""}}));
  const TWebHost& other = Host(2);
  EXPECT_EQ(other.Name, "other.test");
  EXPECT_TRUE(other.UseGlobal);  // no text of its own
}

TEST_F(WebSettingsTest, AFailedRenameDoesNotConvertAgainOverLaterEdits) {
  installation.Write("config/webserver.cfg", LegacyFile());
  // An existing .cfg.old makes the rename fail, so the .cfg stays in place.
  installation.Write("config/webserver.cfg.old", "an older copy");
  LoadWebSettings();
  ASSERT_EQ(WebSettings().Hosts.size(), 3u);
  EXPECT_TRUE(installation.Exists("config/webserver.cfg"));  // the rename failed
  EXPECT_EQ(installation.Read("config/webserver.cfg.old"), "an older copy");

  // After the edit and save, a fresh session reads the .dat rather than converting the
  // still-present .cfg again, so the single edited site survives.
  WebSettings().Hosts.resize(1);
  WebSettings().Hosts[0].Desc = "edited";
  ASSERT_TRUE(SaveWebSettings());
  ResetWebSettingsFile();  // as a new console session would start
  LoadWebSettings();
  ASSERT_EQ(WebSettings().Hosts.size(), 1u);
  EXPECT_EQ(Host(0).Desc, "edited");
}

}  // namespace
