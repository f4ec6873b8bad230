/*
 * Exceptions escaping event dispatch are caught by the application's notify and passed to
 * ExceptionHandler, which InstallHandlers points at a report dialog, together with comm's
 * exception hook. ShowExeptionDialog builds the report text, fills the read-only details box,
 * hands one line to SystemLog and calls Announce. Announce chooses stderr and the trace once the
 * main window has closed, otherwise a tray balloon, otherwise a non-modal window. Send e-Mail
 * mails the visible report plus the user's comments. The notifier's result is queued back to the
 * GUI thread, where ShowMailOutcome uses the same choice of channels. building_ keeps a report
 * started while another is being built from replacing it.
 */
#include "Exception.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <boost/stacktrace.hpp>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Notifiers.h"
#include "Platform.h"
#include "Prompt.h"
#include "QtText.h"
#include "ReportFacts.h"
#include "Trace.h"
#include "VeltranaBase.h"
#include "WebUpdate.h"

namespace report {

namespace {

constexpr const char* kCategory = "Exception";

using ui::Q;

// A missing or unreadable file yields an empty text.
std::string ReadText(const std::string& file) {
  std::ifstream in(file);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A report as one line: its message and the error's text.
QString OneLine(const QString& aMessage, const std::optional<std::string>& aE) {
  // Example: "Application Exception." with "bad alloc" gives "Application Exception. bad alloc";
  // without an error only the message remains.
  return aE ? QString("%1 %2").arg(aMessage, Q(*aE)) : aMessage;
}

}  // namespace

// ---- application

TVeltranaApplication::TVeltranaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// Returns the base result when nothing throws. After an exception it returns false, marking the
// event as not handled; an exception of unknown type leaves message empty.
bool TVeltranaApplication::notify(QObject* receiver, QEvent* event) {
  std::optional<std::string> message;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message.reset();
  }
  // The handler builds a whole report and may throw itself; nothing may leave notify into the
  // event loop.
  try {
    if (ExceptionHandler)
      ExceptionHandler(receiver, message);
    else
      comm::trace::Error(kCategory, "Exception in an event handler: " + message.value_or("unknown exception"));
  } catch (...) {
    comm::trace::Error(kCategory, "The exception handler failed");
  }
  return false;
}

// ---- report window

TfException::TfException(update::TReportMailConfig mail, QWidget* parent)
    : QDialog(parent), TrayAvailable(QSystemTrayIcon::isSystemTrayAvailable()), mail_(std::move(mail)) {
  setObjectName("fException");
  setWindowTitle("Exception");
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
  auto* layout = new QVBoxLayout(this);
  auto* detailsLabel = new QLabel("Exception details:", this);
  detailsLabel->setObjectName("lExceptionDetails");
  layout->addWidget(detailsLabel);
  mExceptionDetails = new QPlainTextEdit(this);
  mExceptionDetails->setObjectName("mExceptionDetails");
  mExceptionDetails->setReadOnly(true);
  mExceptionDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(mExceptionDetails, 3);
  auto* commentsLabel = new QLabel("User comments:", this);
  commentsLabel->setObjectName("lComments");
  layout->addWidget(commentsLabel);
  mComments = new QPlainTextEdit(this);
  mComments->setObjectName("mComments");
  layout->addWidget(mComments, 1);

  aOk = new QAction("OK", this);
  aOk->setObjectName("aOk");
  connect(aOk, &QAction::triggered, this, &QDialog::accept);
  aSendMail = new QAction("Send e-Mail", this);
  aSendMail->setObjectName("aSendMail");
  connect(aSendMail, &QAction::triggered, this, [this] { aSendMailExecute(); });
  // Set once, at creation.
  aSendMail->setEnabled(!update::IsInternetOffline() && mail_.Complete());

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* sendButton = new QPushButton(aSendMail->text(), this);
  sendButton->setObjectName("bSendMail");
  // The button copies the action's state once; this holds because the action's state is also set
  // only once.
  sendButton->setEnabled(aSendMail->isEnabled());
  // Both buttons only trigger their actions, so the actions stay the single path to OK and Send
  // e-Mail.
  connect(sendButton, &QPushButton::clicked, aSendMail, &QAction::trigger);
  auto* okButton = new QPushButton(aOk->text(), this);
  okButton->setObjectName("bOk");
  okButton->setDefault(true);
  connect(okButton, &QPushButton::clicked, aOk, &QAction::trigger);
  buttons->addWidget(sendButton);
  buttons->addWidget(okButton);
  layout->addLayout(buttons);
  setFixedSize(394, 297);
  mComments->setFocus();

  // The per-user data folder "Corvane" and the names derived there; nothing is written to them.
  const QString folder = Q(comm::GetAppDataFolder("Corvane"));
  // completeBaseName drops only the last suffix: "station.bin" gives "station.log" and
  // "station.ini".
  const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  appLogName_ = folder + "/" + program + ".log";
  appIniName_ = folder + "/" + program + ".ini";

  if (TrayAvailable) {
    tray_ = new QSystemTrayIcon(this);
    tray_->setObjectName("TrayIcon");
    tray_->setIcon(windowIcon());
    // Clicking the balloon opens the report modally, except in server mode.
    connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
      if (!Server) exec();
    });
  }
}

TfException::~TfException() = default;

void TfException::InstallHandlers(TVeltranaApplication& app) {
  // The handlers outlive nothing they point to: once the dialog is destroyed, the application
  // handler does nothing and the hook only traces.
  QPointer<TfException> self(this);
  app.ExceptionHandler = [self](QObject* sender, const std::optional<std::string>& message) {
    if (self) self->ApplicationException(sender, message);
  };
  comm::SetExceptionHook([self](const std::string& where, const std::string& what) {
    if (self)
      self->ShowExeptionDialog("Application Exception.", what, nullptr, Q(where));
    else
      comm::trace::Error(kCategory, where + ": " + what);
  });
}

void TfException::ApplicationException(QObject* Sender, const std::optional<std::string>& E) {
  // An exception of unknown type is reported with the text "unknown exception".
  ShowExeptionDialog("Application Exception.", E ? E : std::optional<std::string>("unknown exception"), Sender,
                     "Application.OnException");
}

// Example: button "bSave" in window "fMain" gives "Where: fMain.bSave". A top-level window itself,
// or an owner without a name, gives only the sender's name. A non-widget sender uses its parent as
// owner.
QString TfException::WhereLine(QObject* sender) {
  if (!sender) return QString();
  QObject* owner = nullptr;
  if (auto* w = qobject_cast<QWidget*>(sender)) {
    QWidget* top = w->window();
    owner = top == w ? nullptr : top;
  } else {
    owner = sender->parent();
  }
  if (owner && !owner->objectName().isEmpty())
    return QString("Where: %1.%2").arg(owner->objectName(), sender->objectName());
  return QString("Where: %1").arg(sender->objectName());
}

QString TfException::StationIP() {
  // Takes the first match in the order the interfaces list them; empty when the station has none.
  for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
  }
  return QString();
}

QStringList TfException::CallStack() {
  QStringList lines{"------ Main thread -------", "Call stack for main thread",
                    QString("Stack list, generated %1").arg(QDateTime::currentDateTime().toString("dd.MM.yyyy HH:mm:ss"))};
  // One text for the whole stack: every frame looked up on its own would read
  // the debug information of every loaded module again, which takes seconds.
  const std::string text = boost::stacktrace::to_string(boost::stacktrace::stacktrace());
  size_t start = 0;
  // Splits the text at line breaks; a trailing break ends the loop because start then passes the
  // end.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string frame = text.substr(start, end - start);
    start = end + 1;
    // " 3# name at file:line" or " 3# name in module"; a frame without a
    // name shows its address, which the report leaves out.
    const size_t mark = frame.find("# ");
    if (mark == std::string::npos) continue;
    frame.erase(0, mark + 2);
    std::string where;
    // Example: " 3# Foo::Bar() at /src/a.cpp:42" becomes "  Foo::Bar() (/src/a.cpp:42)", while "
    // 4# Baz in libx.so" becomes "  Baz".
    if (const size_t at = frame.rfind(" at "); at != std::string::npos) {
      where = frame.substr(at + 4);
      frame.erase(at);
    } else if (const size_t in = frame.rfind(" in "); in != std::string::npos) {
      frame.erase(in);
    }
    if (frame.empty() || frame.rfind("0x", 0) == 0) frame = "??";
    std::string line = "  " + frame;
    if (!where.empty()) line += " (" + where + ")";
    lines << Q(line);
  }
  return lines;
}

QStringList TfException::ActiveControls() {
  QWidget* w = QApplication::focusWidget();
  // Without a focus widget the whole section, headers included, is left out.
  if (!w) return {};
  QStringList lines{"------ Active controls -------", "Active Controls hierarchy:"};
  // Walks from the focus widget up to its top-level window, one line each with class name and
  // quoted object name.
  for (; w; w = w->parentWidget())
    lines << QString("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
  return lines;
}

QStringList TfException::BuildReport(const QString& aMessage, const std::optional<std::string>& aE,
                                      QObject* aFormModule, const QString& aAdditionalInfo) {
  QStringList lines;
  lines << QString("Error message: %1").arg(aMessage);
  if (aE) lines << QString("Error Details: %1").arg(Q(*aE));
  if (const QString where = WhereLine(aFormModule); !where.isEmpty()) lines << where;
  lines << QString("Addtional information: %1").arg(aAdditionalInfo);
  lines << QString("Station IP: %1").arg(StationIP());
  if (!Product.isEmpty()) lines << QString("Product: %1").arg(Product);
  if (!Customer.isEmpty()) lines << QString("Customer: %1").arg(Customer);
  lines << CallStack();
  lines << ActiveControls();
  lines << "------ System and OS information -------";
  lines << Q(SystemLine(QSysInfo::prettyProductName().toStdString(), QSysInfo::kernelType().toStdString(),
                        QSysInfo::kernelVersion().toStdString()));
  lines << Q(ProcessorLine(ReadText(CpuInfoFile)));
  lines << Q(MemoryLine(ReadText(MemInfoFile)));
  // Zeros are reported when no primary screen exists.
  int width = 0, height = 0, depth = 0;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    width = screen->geometry().width();
    height = screen->geometry().height();
    depth = screen->depth();
  }
  lines << QString("Display  : %1x%2 pixels, %3 bpp").arg(width).arg(height).arg(depth);
  // Receives the whole report joined by commas, with log type 1.
  if (OnErrorEvent) OnErrorEvent(this, "ShowExeptionDialog>>>>>" + lines.join(","), 1);
  return lines;
}

void TfException::ShowExeptionDialog(const QString& aMessage, const std::optional<std::string>& aE,
                                     QObject* aFormModule, const QString& aAdditionalInfo) {
  if (building_) {
    // An exception while a report is being built: keep the first report.
    comm::trace::Error(kCategory, "Exception while building a report: " + aMessage.toStdString());
    return;
  }
  // Set only while the report is built, so a report raised from inside BuildReport, for example
  // through OnErrorEvent, is traced instead of overwriting this one.
  building_ = true;
  mExceptionDetails->clear();
  mComments->clear();
  // The title also becomes the mail's subject in aSendMailExecute.
  setWindowTitle(aMessage);
  QStringList lines;
  try {
    lines = BuildReport(aMessage, aE, aFormModule, aAdditionalInfo);
  } catch (const std::exception& e) {
    comm::trace::Error(kCategory, std::string("Building the report failed: ") + e.what());
    // A failed build still leaves the message in the details box.
    lines = QStringList{QString("Error message: %1").arg(aMessage)};
  } catch (...) {
    comm::trace::Error(kCategory, "Building the report failed");
    lines = QStringList{QString("Error message: %1").arg(aMessage)};
  }
  mExceptionDetails->setPlainText(lines.join("\n"));
  building_ = false;
  if (SystemLog) {
    try {
      SystemLog(OneLine(aMessage, aE).toStdString());
    } catch (const std::exception& e) {
      comm::trace::Error(kCategory, std::string("The system log refused a report: ") + e.what());
    }
  }
  Announce(aMessage, aE);
}

void TfException::Announce(const QString& aMessage, const std::optional<std::string>& aE) {
  // Server, true by default, keeps every report silent; it then reaches only the details box and
  // the system log.
  if (Server) return;
  if (mainWindowClosed_) {
    WriteUnattended(OneLine(aMessage, aE));
    return;
  }
  // A report with an error text uses a balloon titled with a fixed prefix; without one, the
  // message itself is the balloon's text. Both ask for a five-second display.
  if (TrayAvailable && tray_) {
    tray_->show();
    if (aE)
      ShowBaloonInfo(aMessage, Q(*aE));
    else
      tray_->showMessage("Veltrana", aMessage, QSystemTrayIcon::Information, 5000);
  } else if (!isVisible()) {
    // No tray to carry the balloon: the window opens without blocking.
    show();
    mComments->setFocus();
  }
}

void TfException::ShowBaloonInfo(const QString& aTitle, const QString& aText) {
  if (!tray_) return;
  tray_->showMessage(QString("Veltrana: %1").arg(aTitle), aText, QSystemTrayIcon::Information, 5000);
}

void TfException::DoSystemLog(const QString& aMessage, int aLogType) {
  if (OnErrorEvent) OnErrorEvent(this, "Veltrana Log >>>>> " + aMessage, aLogType);
}

void TfException::aSendMailExecute() {
  // The notifier reads key=value pairs separated by carriage returns; the server and port pairs
  // are added only when configured.
  std::string params = "TYPE=3\rPROVIDER=" + std::string(notify::kGoogleAppMailProvider) +
                       "\rUSERNAME=" + mail_.Account + "\rUSERPASSWORD=" + mail_.Password;
  if (!mail_.Server.empty()) params += "\rSERVERIP=" + mail_.Server;
  if (!mail_.Port.empty()) params += "\rSERVERPORT=" + mail_.Port;
  notify::TBaseNotifier* sender = nullptr;
  // When the notifier cannot be built, only the trace learns it, and the dialog still closes
  // below.
  try {
    notify::TNotifier factory(params, 0);
    sender = factory.Notifier();
  } catch (const std::exception& e) {
    comm::trace::Error(kCategory, std::string("Mail not prepared: ") + e.what());
  }
  if (sender) {
    sender->Net.CaFile = mail_.CaFile;
    sender->Net.Resolve = mail_.Resolve;
    sender->AddSender("Veltrana Exception System", mail_.Account);
    sender->AddRecipient("Veltrana Support", mail_.Recipient);
    sender->AddSubject(windowTitle().toStdString());
    // The text is HTML-escaped inside pre, so its line breaks and characters such as "<" arrive
    // unchanged.
    const QString text = mExceptionDetails->toPlainText() + "\n\n" + mComments->toPlainText();
    sender->AddMessage("<pre>" + text.toHtmlEscaped().toStdString() + "</pre>");
    // The outcome is shown on the GUI thread.
    QPointer<TfException> self(this);
    // The notifier may call back on another thread, so the outcome is queued to qApp. The QPointer
    // is checked there, on the GUI thread, before the dialog is touched.
    sender->ResultFunction = [self](notify::TBaseNotifier*, int result, const std::string& error) {
      // A result of 2 counts as sent; every other value is shown as a failure with the given
      // error.
      const bool sent = result == 2;
      const QString reason = Q(error);
      QMetaObject::invokeMethod(
          qApp, [self, sent, reason] { if (self) self->ShowMailOutcome(sent, reason); }, Qt::QueuedConnection);
    };
    sender->Send();
  }
  // Closes with 4 at once, whether or not a send started; the outcome arrives later through
  // ShowMailOutcome.
  done(4);
}

void TfException::WriteUnattended(const QString& text) {
  const std::string line = text.toStdString();
  comm::trace::Error(kCategory, line);
  // Flushed at once so the line reaches stderr even if the process ends soon after.
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void TfException::ShowMailOutcome(bool sent, const QString& error) {
  const QString text = sent ? QString("Report sent.") : QString("Report not sent: %1").arg(error);
  // After the main window has closed, a success is only noted in the trace, while a failure also
  // goes to stderr.
  if (mainWindowClosed_) {
    if (sent)
      comm::trace::Note(kCategory, text.toStdString());
    else
      WriteUnattended(text);
  } else if (TrayAvailable && tray_) {
    tray_->show();
    ShowBaloonInfo("Exception report", text);
  } else {
    // Without a tray the outcome is shown as a modal message with this dialog as parent.
    ui::Prompt().Message(this, "Exception report", text,
                         sent ? ui::TMessageKind::mkInformation : ui::TMessageKind::mkWarning);
  }
}

}  // namespace report
