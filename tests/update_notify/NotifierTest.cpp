// The factory, the file export, the job sender and the converters.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "NetTest.h"
#include "NotifyTestSupport.h"

namespace {

namespace fs = std::filesystem;
using notify::TNotifier;

// Types 1, 2, 3, 7 and 8 each give a sender; other numbers, an empty value or no TYPE line give
// null, and the key matches without case.
TEST(NotifierFactory, SendersByType) {
  struct {
    const char* params;
    const char* kind;  // "" for none
  } cases[] = {
      {"TYPE=1", "SMS"},   {"TYPE=2", "SMTP"},   {"TYPE=3", "SSLMail"}, {"TYPE=7", "File"},
      {"TYPE=8", "Job"},   {"TYPE=0", ""},       {"TYPE=4", ""},        {"TYPE=5", ""},
      {"TYPE=6", ""},      {"TYPE=9", ""},       {"TYPE=-1", ""},       {"URL=x", ""},
      {"TYPE=", ""},       {"type=7", "File"},
  };
  for (const auto& c : cases) {
    TNotifier factory(c.params, 5);
    // Send is never called here, so the caller owns the sender and the unique_ptr deletes it.
    std::unique_ptr<notify::TBaseNotifier> n(factory.Notifier());
    EXPECT_EQ(factory.DBID(), 5);
    // TGoogleAppMail is tested before TSMTPMail so that, should it derive from it, it still reads
    // as SSLMail.
    const std::string kind = !n                                                   ? ""
                             : dynamic_cast<notify::TSMSMessage*>(n.get())        ? "SMS"
                             : dynamic_cast<notify::TGoogleAppMail*>(n.get())     ? "SSLMail"
                             : dynamic_cast<notify::TSMTPMail*>(n.get())          ? "SMTP"
                             : dynamic_cast<notify::TFileExport*>(n.get())        ? "File"
                             : dynamic_cast<notify::TNSystemJob*>(n.get())        ? "Job"
                                                                                  : "?";
    EXPECT_EQ(kind, c.kind) << c.params;
    if (n) {
      EXPECT_EQ(n->DBID(), 5);
    }
  }
  // A TYPE value that is not a whole number throws, unlike the empty value above; 3a fails despite
  // its leading digit.
  EXPECT_THROW(TNotifier("TYPE=x", 0), std::invalid_argument);
  EXPECT_THROW(TNotifier("TYPE=3a", 0), std::invalid_argument);
}

TEST(NotifierFactory, ParameterTextWithAnyLineBreak) {
  for (const char* br : {"\r", "\n", "\r\n"}) {
    // Every key is set, each line ending in the same break, including after the last value.
    const std::string params = std::string("TYPE=2") + br + "USERNAME=alice" + br + "USERPASSWORD=pw" + br +
                               "DOMAIN=d.test" + br + "SERVERIP=10.0.0.1" + br + "SERVERPORT=2525" + br +
                               "URL=from@d.test" + br + "FILEPATH=/tmp/x" + br + "FILENAME=f.csv" + br;
    TNotifier factory(params, 1);
    std::unique_ptr<notify::TBaseNotifier> n(factory.Notifier());
    ASSERT_TRUE(n);
    const auto& d = n->NData();
    EXPECT_EQ(d.NType, notify::ntSMTP);
    EXPECT_EQ(d.UserName, "alice");
    // USERNAME also fills SenderName, and URL also fills SenderAddress.
    EXPECT_EQ(d.SenderName, "alice");
    EXPECT_EQ(d.Password, "pw");
    EXPECT_EQ(d.Domain, "d.test");
    EXPECT_EQ(d.ServerIP, "10.0.0.1");
    EXPECT_EQ(d.ServerPort, "2525");
    EXPECT_EQ(d.URL, "from@d.test");
    EXPECT_EQ(d.SenderAddress, "from@d.test");
    EXPECT_EQ(d.FilePath, "/tmp/x");
    EXPECT_EQ(d.FileName, "f.csv");
  }
  // An empty value leaves the default.
  TNotifier factory("TYPE=7\nUSERNAME=\nURL=", 1);
  std::unique_ptr<notify::TBaseNotifier> n(factory.Notifier());
  // SenderName keeps its default text while UserName stays empty.
  EXPECT_EQ(n->NData().SenderName, "Veltrana Notification SubSystem");
  EXPECT_EQ(n->NData().UserName, "");
}

TEST(NotifierFactory, MailPresets) {
  {
    // The SSL mail preset leaves ServerIP empty; the live mail preset below fills only the port,
    // 587.
    TNotifier f("TYPE=3\rPROVIDER=Google Application Mail", 0);
    std::unique_ptr<notify::TBaseNotifier> n(f.Notifier());
    EXPECT_EQ(n->NData().NType, notify::ntSSLMail);
    EXPECT_EQ(n->NData().ServerIP, "");
  }
  {
    TNotifier f(std::string("TYPE=3\rPROVIDER=") + notify::kLiveMailProvider, 0);
    std::unique_ptr<notify::TBaseNotifier> n(f.Notifier());
    EXPECT_EQ(n->NData().ServerPort, "587");
    EXPECT_EQ(n->NData().ServerIP, "");
  }
  {
    TNotifier f("TYPE=1\rPROVIDER=Corvane SMS Service\rDOMAIN=other.test", 0);
    std::unique_ptr<notify::TBaseNotifier> n(f.Notifier());
    // The SMS preset replaces a DOMAIN given in the parameters with the gateway domain.
    EXPECT_EQ(n->NData().Domain, notify::kSmsGatewayDomain);
  }
}

TEST(NotifierThreads, NamesByType) {
  // Thread names follow the TYPE number; a number with no sender, such as 42, gives Base.
  EXPECT_EQ(notify::NotifierThreadName(3), "SSLMail");
  EXPECT_EQ(notify::NotifierThreadName(8), "System Job");
  EXPECT_EQ(notify::NotifierThreadName(42), "Base");
}

// ---- file export

struct TExportResult {
  int code;
  std::string error;
};

// Runs one file export to its end with one attachment and returns the first reported code and
// text; the lock guards results written from the sender thread.
TExportResult Export(const std::string& params, const std::string& name, const std::string& data) {
  TNotifier f("TYPE=7\n" + params, 0);
  notifytest::TCollector c;
  auto* n = f.Notifier();
  c.Attach(*n);
  n->AddAttachmentStream(name, data);
  n->Send();
  EXPECT_TRUE(c.WaitDone());
  std::lock_guard lock(c.mutex);
  return {c.results.at(0).first, c.results.at(0).second};
}

TEST(FileExport, FolderAndNames) {
  nettest::TTempDir dir;
  fs::create_directories(dir / "out");
  // The folder is given with and without a trailing slash; both must write the same files.
  for (const std::string& folder : {(dir / "out").string() + "/", (dir / "out").string()}) {
    auto r = Export("FILEPATH=" + folder, "a.csv", "x;y\r");
    EXPECT_EQ(r.code, 2) << r.error;
    EXPECT_EQ(nettest::ReadFile(dir / "out/a.csv"), "x;y\r");
    // Only the file-name part of the name counts.
    r = Export("FILEPATH=" + folder, "../x.csv", "up");
    EXPECT_EQ(r.code, 2) << r.error;
    // "../x.csv" keeps only x.csv, so it lands in out and not in its parent.
    EXPECT_EQ(nettest::ReadFile(dir / "out/x.csv"), "up");
    EXPECT_FALSE(fs::exists(dir / "x.csv"));
    // Names with no file-name part are refused with code 3 and the quoted name in the error.
    for (const char* bad : {"", "..", ".", "../.."}) {
      r = Export("FILEPATH=" + folder, bad, "no");
      EXPECT_EQ(r.code, 3) << bad;
      EXPECT_EQ(r.error, std::string("Invalid attachment name: \"") + bad + "\"");
    }
    // The files are removed so the next folder form must write them afresh for the reads to pass.
    fs::remove(dir / "out/a.csv");
    fs::remove(dir / "out/x.csv");
  }
  // Credentials would mean a network share, which is not mapped here.
  for (const char* creds : {"USERNAME=u", "USERPASSWORD=p"}) {
    auto r = Export("FILEPATH=" + (dir / "out").string() + "\n" + creds, "c.csv", "z");
    // Either credential alone is refused with error 95, Operation not supported, and nothing is
    // written.
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.error, "Error code: 95 (Operation not supported)");
    EXPECT_FALSE(fs::exists(dir / "out/c.csv"));
  }
  auto r = Export("FILEPATH=" + (dir / "missing").string(), "m.csv", "z");
  EXPECT_EQ(r.code, 3);
  // A folder that does not exist fails with the system's text for it.
  EXPECT_NE(r.error.find("No such file or directory"), std::string::npos) << r.error;
}

TEST(SystemJob, WithoutAJobReportsSuccess) {
  TNotifier f("TYPE=8", 0);
  notifytest::TCollector c;
  c.Attach(*f.Notifier());
  f.Notifier()->Send();
  ASSERT_TRUE(c.WaitDone());
  // Without a job the sender still reports success exactly once, and its thread has ended.
  EXPECT_EQ(c.results, (std::vector<std::pair<int, std::string>>{{2, ""}}));
  EXPECT_EQ(notify::RunningNotifiers(), 0u);
}

// ---- converters

TEST(Converters, Csv) {
  notify::TDataSet two{{"Card", "Name"}, {{"1234", "Ann"}}};
  // Every field is quoted, each row ends in a bare \r and the header row comes first.
  EXPECT_EQ(TNotifier::ConvertDataSetToCSV(two, ","), "\"Card\",\"Name\"\r\"1234\",\"Ann\"\r");
  notify::TDataSet tricky{{"a\"b", "c;d"}, {{"say \"hi\"", "x;y"}, {"line\rbreak", ""}}};
  // Quotes inside a field are doubled, while the separator and a \r inside a field stay as they
  // are, covered by the quoting.
  EXPECT_EQ(TNotifier::ConvertDataSetToCSV(tricky, ";"),
            "\"a\"\"b\";\"c;d\"\r\"say \"\"hi\"\"\";\"x;y\"\r\"line\rbreak\";\"\"\r");
  // An empty row list gives the header row alone.
  EXPECT_EQ(TNotifier::ConvertDataSetToCSV(notify::TDataSet{{"A"}, {}}, ","), "\"A\"\r");
}

TEST(Converters, Html) {
  notify::TDataSet ds{{"<Name>", "Note"}, {{"A & B", "\"q\""}, {"second", "row"}}};
  // The second argument is the table border; the record form lists each column as a row of its
  // name and the first record's value, so the second record is left out.
  EXPECT_EQ(TNotifier::ConvertDataSetToRecordHTML(ds, 1),
            "<table border=\"1\"><tr><td>&lt;Name&gt;</td><td>A &amp; B</td></tr>"
            "<tr><td>Note</td><td>&quot;q&quot;</td></tr></table>");
  // The table form has one th header row and a row per record; both forms escape <, >, & and the
  // double quote.
  EXPECT_EQ(TNotifier::ConvertDataSetToTableHTML(ds, 0),
            "<table border=\"0\"><tr><th>&lt;Name&gt;</th><th>Note</th></tr>"
            "<tr><td>A &amp; B</td><td>&quot;q&quot;</td></tr><tr><td>second</td><td>row</td></tr></table>");
}

TEST(MailHeaders, LineBreaksStrippedAndNonAsciiEncoded) {
  // Line breaks are dropped from header text, joining the Bcc attempt onto the subject.
  EXPECT_EQ(notify::HeaderText("Hello\r\nBcc: evil@x.test"), "HelloBcc: evil@x.test");
  // Non-ASCII text becomes one RFC 2047 encoded word in UTF-8 with Base64.
  EXPECT_EQ(notify::HeaderText("Привет"), "=?UTF-8?B?0J/RgNC40LLQtdGC?=");
  // A display name is quoted with inner quotes backslash-escaped and the address loses its line
  // breaks; an empty name gives the bracketed address alone, without doubling brackets already
  // there.
  EXPECT_EQ(notify::MailAddressHeader("Veltrana \"Support\"", "a@b.test\r\n"), "\"Veltrana \\\"Support\\\"\" <a@b.test>");
  EXPECT_EQ(notify::MailAddressHeader("", "<a@b.test>"), "<a@b.test>");
}

}  // namespace
