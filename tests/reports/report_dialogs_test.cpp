// The report dialogs offscreen: the end-of-measurement dialog's finish rule,
// verification and posts, the password prompt on its own and behind the
// dialog service, the remarks editor, the CSV export settings and the time
// jump; screenshots of each in both colour schemes.
#include <QLabel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/date_time.h"
#include "platform/user_dialogs.h"
#include "platform/window_messages.h"
#include "reports/csv_export_dialog.h"
#include "reports/end_of_measurement_dialog.h"
#include "reports/hints_editor.h"
#include "reports/measurement_viewer.h"
#include "reports/password_prompt.h"
#include "reports/print_options_dialog.h"
#include "reports/report_store_fixture.h"
#include "reports/sftp_manager.h"
#include "reports/time_jump_dialog.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "support/screenshot_path.h"
#include "support/when_shown.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/stream_strings.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_limit.h"
#include "ui_kit/text_table.h"

namespace {

using Post = std::pair<uintptr_t, intptr_t>;

// A stand-in main window that records every notification posted to it.
class Receiver {
public:
    // Registers a window callback that keeps only WM_MAIN_NOTIFY messages and stores their two
    // parameters in posts. It then publishes the handle through mainWnd and sets mainReady, so the
    // dialogs under test have a target for their posts. The handle is stored before the ready flag
    // is raised, and the destructor undoes the steps in reverse order.
    Receiver() {
        handle_ = platform::RegisterWindow([this](uint32_t msg, uintptr_t w, intptr_t l) {
            if (msg == WM_MAIN_NOTIFY) posts.emplace_back(w, l);
        });
        mainWnd.store(handle_);
        mainReady.store(true);
    }
    ~Receiver() {
        mainReady.store(false);
        mainWnd.store(0);
        platform::UnregisterWindow(handle_);
    }
    // Flushes posted events and runs the event loop once, so queued notifications reach the
    // callback before they are read. The swap hands out everything collected so far and leaves
    // posts empty, so each call sees only what arrived since the previous call.
    std::vector<Post> Take() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        std::vector<Post> out;
        out.swap(posts);
        return out;
    }
    platform::WindowHandle Handle() const { return handle_; }
    // Filled only by the registered callback, one (wParam, lParam) pair per WM_MAIN_NOTIFY
    // message, in arrival order.
    std::vector<Post> posts;

private:
    platform::WindowHandle handle_ = 0;
};

// Sends synchronously, so the key's effect is already visible when this returns. The Escape key
// carries the escape character as its text, and every other key carries a carriage return.
void SendKey(QWidget* target, QEvent::Type type, int key) {
    QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Escape ? QStringLiteral("\x1b") : QStringLiteral("\r"));
    QApplication::sendEvent(target, &event);
}

// A full keystroke. Some tests call SendKey with a release alone, to mimic a key that was pressed
// before the widget came up.
void PressAndRelease(QWidget* target, int key) {
    SendKey(target, QEvent::KeyPress, key);
    SendKey(target, QEvent::KeyRelease, key);
}

using test_support::ScreenshotPath;

class ReportDialogs : public ::testing::Test {
protected:
    // Every test starts in English with the UK locale, so the expected texts and number formats
    // match. The password area is allowed but not forced. Scripted dialogs answer message boxes
    // and file choosers from a queue instead of blocking the test.
    void SetUp() override {
        gui_test::App();
        language.store(kLangEnglish);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        allowPW = true;
        forcePW = false;
        platform::SetUserDialogs(&dialogs);
    }
    // Resets the shared globals so the next test does not inherit them. The dialog service is
    // removed, both password flags are cleared, the SFTP settings pointer is dropped and the dark
    // scheme is restored, which tests that switch to light rely on.
    void TearDown() override {
        platform::SetUserDialogs(nullptr);
        allowPW = forcePW = false;
        sftpManager.store(nullptr);
        SetColorScheme(kSchemeDark);
    }
    // Tests queue answers with ScriptMessage or ScriptSaveFile and read the questions that were
    // asked back through messages().
    platform::ScriptedDialogs dialogs;
};

// ---------------------------------------------------------------------------
// End of measurement
// ---------------------------------------------------------------------------

TEST_F(ReportDialogs, EndDialogFinishRule) {
    // A fixed, plausible check time, so SetKalDone accepts it; only the 14:32:10 part shows in the
    // verification text.
    const double when = platform::EncodeDateTime(2026, 12, 11, 14, 32, 10, 0);
    // Each row sets whether the verification is required, skipped, checked or the password is
    // forced, fills both fields, and gives the expected Done visibility and hint.
    struct Case {
        const char* what;
        bool required;
        bool skipped;
        bool checked;
        bool force;
        const char* pw;
        const char* repeat;
        bool done;
        const char* hint;  // why Done is hidden, beside the fields
    };
    const char* const kShort2 = "A password needs at least 2 characters.";
    const char* const kShort5 = "A password needs at least 5 characters.";
    const char* const kDiffer = "The two passwords differ.";
    // The rows pin the thresholds. Normally "a" fails and "ab" passes; forced, four characters
    // fail and five pass. The repeat comparison is case-sensitive, accented letters included. In
    // the last row the password is fine, but the open required check hides Done while the hint
    // stays empty.
    const Case cases[] = {
        {"nothing required, no password", false, false, false, false, "", "", true, ""},
        {"required and open", true, false, false, false, "", "", false, ""},
        {"required and skipped", true, true, false, false, "", "", true, ""},
        {"required and checked", true, false, true, false, "", "", true, ""},
        {"one character is no cipher password", false, false, false, false, "a", "a", false, kShort2},
        {"two characters", false, false, false, false, "ab", "ab", true, ""},
        {"repeat missing", false, false, false, false, "abcd", "", false, "Repeat the password."},
        {"repeat differs", false, false, false, false, "abcd", "abce", false, kDiffer},
        {"repeat differs in case only", false, false, false, false, "abcd", "ABCD", false, kDiffer},
        {"forced, empty", false, false, false, true, "", "", false, kShort5},
        {"forced, one character", false, false, false, true, "a", "a", false, kShort5},
        {"forced, four characters", false, false, false, true, "abcd", "abcd", false, kShort5},
        {"forced, five characters", false, false, false, true, "abcde", "abcde", true, ""},
        {"forced, five, case differs", false, false, false, true, "abcde", "abcdE", false, kDiffer},
        {"forced, five, accented case differs", false, false, false, true, "abcdé", "abcdÉ", false, kDiffer},
        {"forced, five, but check open", true, false, false, true, "abcde", "abcde", false, ""},
    };
    // A fresh form per case. forcePW is set before the form is built, so each case starts from its
    // own setting.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forcePW = c.force;
        TEndOfMeasurementForm form(nullptr, 96);
        form.SetForceKal(c.required);
        if (c.skipped) form.ClickSkip();
        if (c.checked) form.SetKalDone(when, 1.2);
        form.PasswordEdit()->setText(QString::fromUtf8(c.pw));
        form.RepeatEdit()->setText(QString::fromUtf8(c.repeat));
        EXPECT_EQ(form.DoneVisible(), c.done);
        EXPECT_EQ(form.PasswordHint(), QString::fromUtf8(c.hint));
        // The line lies inside the window, under the repeat field.
        if (*c.hint != 0) {
            // The hint label must lie inside the form and start at or below the repeat field's
            // bottom edge.
            EXPECT_TRUE(form.rect().contains(form.HintLabel()->geometry()));
            EXPECT_GE(form.HintLabel()->y(), form.RepeatEdit()->geometry().bottom());
        }
        // Whatever finishes the run (Done, leaving the program, the session's
        // end) gets the password only once Done would take it.
        const bool confirmed = *c.hint == 0;
        EXPECT_EQ(form.PasswordConfirmed(), confirmed);
        EXPECT_EQ(form.PasswordComplaint(), QString::fromUtf8(c.hint));
        EXPECT_EQ(form.GetPW(), confirmed ? QString::fromUtf8(c.pw) : QString());
    }
}

TEST_F(ReportDialogs, EndDialogOpensCentredOnTheMainWindow) {
    QWidget main;
    main.setGeometry(100, 150, 640, 480);
    main.show();
    TEndOfMeasurementForm form(&main, 96);
    form.SetForceKal(true);
    form.Show();
    // Difference between the two frame centres; the main window's frame is centred near (420, 390)
    // for the geometry set above.
    const QPoint offset = form.frameGeometry().center() - main.frameGeometry().center();
    // Centres of odd sizes round: a pixel or two either way.
    EXPECT_LE(std::abs(offset.x()), 2) << offset.x();
    EXPECT_LE(std::abs(offset.y()), 2) << offset.y();
    form.Hide();
}

// With the password option off, the area is hidden. With no required check, Done shows at once and
// no password is handed out.
TEST_F(ReportDialogs, EndDialogWithoutPasswordOptionHidesTheArea) {
    allowPW = false;
    TEndOfMeasurementForm form(nullptr, 96);
    form.SetForceKal(false);
    EXPECT_FALSE(form.PasswordEdit()->isVisibleTo(&form));
    EXPECT_TRUE(form.DoneVisible());
    EXPECT_TRUE(form.GetPW().isEmpty());
}

// The verification text stays at its initial language text until a plausible check arrives.
TEST_F(ReportDialogs, EndDialogVerificationTakesOnlyPlausibleChecks) {
    TEndOfMeasurementForm form(nullptr, 96);
    form.SetForceKal(true);
    EXPECT_EQ(form.VerificationText(), GetLangText(65));
    const double when = platform::EncodeDateTime(2026, 12, 11, 14, 32, 10, 0);
    // Rejected: time 0, and deviations of +50 and -50. Done stays hidden and the text is
    // unchanged.
    form.SetKalDone(0.0, 0.1);
    form.SetKalDone(when, 50.0);
    form.SetKalDone(when, -50.0);
    EXPECT_FALSE(form.DoneVisible());
    EXPECT_EQ(form.VerificationText(), GetLangText(65));
    // Accepted: -0.34 is shown as "0.3 dB", its magnitude rounded to one decimal.
    form.SetKalDone(when, -0.34);
    EXPECT_TRUE(form.DoneVisible());
    EXPECT_EQ(form.VerificationText(), QStringLiteral("Calibration after Measurement: 14:32:10\n"
                                                      "The verification yield a deviation of 0.3 dB"));
    // The skip box stays as it was, disabled.
    EXPECT_FALSE(form.SkipBox().GetIsEnabled());
    // Skip was never clicked, so after the check the box is still unselected as well as disabled.
    EXPECT_FALSE(form.SkipBox().GetIsSelected());
}

TEST_F(ReportDialogs, EndDialogPostsItsRequests) {
    Receiver main;
    TEndOfMeasurementForm form(nullptr, 96);
    form.SetForceKal(true);
    // Take later returns only the two button posts, so this close posted nothing.
    form.close();  // Done hidden: the close box does nothing
    form.ClickHints();
    form.ClickVerification();
    // The hints request carries 5 as its second parameter; the verification request carries 0.
    EXPECT_EQ(main.Take(), (std::vector<Post>{{kNotifyShowHints, 5}, {kNotifyVerifyAfterMeasurement, 0}}));

    // With skip ticked, finishing asks a question first. The scripted right button declines, so
    // nothing is posted and one question is recorded.
    form.ClickSkip();
    dialogs.ScriptMessage(platform::kMessageRight);  // "Cancel" in the skip question
    form.TryFinish();
    EXPECT_TRUE(main.Take().empty());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].leftCaption, QStringLiteral("Skip Check"));
    // This time the left button agrees, so the close box now finishes the run and posts Done. The
    // message count reaching 2 below shows that the close asked the question again.
    dialogs.ScriptMessage(platform::kMessageLeft);
    form.close();
    EXPECT_EQ(main.Take(), (std::vector<Post>{{kNotifyEndDialogDone, 0}}));

    // Once checked, the verification button asks nothing more and Done asks nothing.
    form.SetKalDone(platform::EncodeDateTime(2026, 12, 11, 14, 32, 10, 0), 0.5);
    form.ClickVerification();
    form.TryFinish();
    EXPECT_EQ(main.Take(), (std::vector<Post>{{kNotifyEndDialogDone, 0}}));
    EXPECT_EQ(dialogs.messages().size(), 2u);
}

// The skip question and the password hints speak the program's language:
// a German user is not asked in English.
TEST_F(ReportDialogs, EndDialogTextsFollowTheProgramLanguage) {
    // Each language gets its own scripted service, so messages() holds only that language's
    // question; the fixture's service is put back at the end of each pass.
    for (const int32_t lang : {kLangEnglish, kLangGerman}) {
        SCOPED_TRACE(lang);
        language.store(lang);
        platform::ScriptedDialogs asked;
        platform::SetUserDialogs(&asked);
        TEndOfMeasurementForm form(nullptr, 96);
        form.SetForceKal(true);
        form.ClickSkip();
        asked.ScriptMessage(platform::kMessageRight);
        form.TryFinish();
        ASSERT_EQ(asked.messages().size(), 1u);
        // Guards against passing by comparing two empty texts.
        EXPECT_FALSE(GetLangText(1376).isEmpty());
        EXPECT_EQ(asked.messages()[0].text, GetLangText(1376));
        EXPECT_EQ(asked.messages()[0].header, GetLangText(948));

        // Mirrors the English rows of the finish rule: too short, with the minimum "2" filled into
        // text 1377, then repeat missing, then repeats that differ.
        const struct {
            const char* pw;
            const char* repeat;
            QString hint;
        } hints[] = {{"a", "a", FillTextArguments(GetLangText(1377), {QStringLiteral("2")})},
                     {"abcd", "", GetLangText(1378)},
                     {"abcd", "abce", GetLangText(1379)}};
        for (const auto& h : hints) {
            form.PasswordEdit()->setText(QString::fromUtf8(h.pw));
            form.RepeatEdit()->setText(QString::fromUtf8(h.repeat));
            EXPECT_FALSE(h.hint.isEmpty());
            EXPECT_EQ(form.PasswordHint(), h.hint);
        }
        platform::SetUserDialogs(&dialogs);
    }
    // Without this difference, the loop would prove nothing about following the language.
    EXPECT_NE(GetLangTextFor(1376, kLangGerman), GetLangTextFor(1376, kLangEnglish));
}

TEST_F(ReportDialogs, EndDialogShowsThePasswordForAWhile) {
    TEndOfMeasurementForm form(nullptr, 96);
    // An Enter pressed on the empty field first must not stop the show button from working
    // afterwards.
    PressAndRelease(form.PasswordEdit(), Qt::Key_Return);
    form.PasswordEdit()->setText(QStringLiteral("secret"));
    // Showing starts a 3000 ms timer; a second click hides the password again and stops the timer.
    form.ClickShowPassword();
    EXPECT_TRUE(form.PasswordShown());
    EXPECT_TRUE(form.ShowTimer()->isActive());
    EXPECT_EQ(form.ShowTimer()->interval(), 3000);
    form.ClickShowPassword();
    EXPECT_FALSE(form.PasswordShown());
    EXPECT_FALSE(form.ShowTimer()->isActive());
}

// ---------------------------------------------------------------------------
// Password prompt
// ---------------------------------------------------------------------------

TEST_F(ReportDialogs, PromptModesAndNames) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("night.vtm"));
    TAskPW prompt(nullptr, 96);
    // For a file that does not exist, the name is left out of the text, which leaves the double
    // space.
    prompt.SetFileName(dir.filePath(QStringLiteral("missing.vtm")));
    EXPECT_EQ(prompt.InfoText(), QStringLiteral("The file  is encrypted. Please enter the password"));
    { QFile f(file); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
    prompt.SetFileName(file);
    EXPECT_EQ(prompt.InfoText(), QStringLiteral("The file night.vtm is encrypted. Please enter the password"));

    // Without a settings object, SetMode(false) keeps the file mode and its title. Once
    // sftpManager is set, the same call switches to the upload title, and the name is shown as a
    // host.
    prompt.SetMode(false);  // no SFTP settings object: stays in file mode
    EXPECT_TRUE(prompt.FileMode());
    EXPECT_EQ(prompt.windowTitle(), QStringLiteral("File Encryption"));
    TSFTPManager settings;
    sftpManager.store(&settings);
    prompt.SetMode(false);
    prompt.SetFileName(QStringLiteral("sftp-host"));
    EXPECT_EQ(prompt.windowTitle(), QStringLiteral("SFTP Upload"));
    EXPECT_EQ(prompt.InfoText(), QStringLiteral("Password for sftp-host"));
    EXPECT_FALSE(prompt.PasswordShown());
    prompt.ClickShowPassword();
    EXPECT_TRUE(prompt.PasswordShown());
}

// The close box answers as Cancel does in every dialog of the reports.
TEST_F(ReportDialogs, TheCloseBoxGivesTheCancelResult) {
    // Schedules the close for when exec's loop is running, then returns exec's result. The three
    // plain dialogs must give 2, and the prompt must give kPasswordCancel.
    auto closed = [](QDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.close(); });
        return dialog.exec();
    };
    TcsvExportDialog csv(nullptr, 96);
    EXPECT_EQ(closed(csv), 2) << "CSV export";
    TfPrint print(nullptr, 96);
    EXPECT_EQ(closed(print), 2) << "print options";
    TTimeSelect jump(nullptr);
    EXPECT_EQ(closed(jump), 2) << "time jump";
    TAskPW prompt(nullptr, 96);
    EXPECT_EQ(closed(prompt), platform::kPasswordCancel) << "password";
}

TEST_F(ReportDialogs, PromptEnterConfirmsAndEscapeDoesNothing) {
    TAskPW prompt(nullptr, 96);
    // Runs inside ShowModal's loop. Escape must leave the prompt open and the text untouched; only
    // Return ends it with kPasswordOk.
    QTimer::singleShot(0, &prompt, [&] {
        QLineEdit* edit = prompt.PasswordEdit();
        edit->setText(QStringLiteral("Geheim"));
        PressAndRelease(edit, Qt::Key_Escape);
        EXPECT_TRUE(prompt.isVisible());
        EXPECT_EQ(edit->text(), QStringLiteral("Geheim"));
        PressAndRelease(edit, Qt::Key_Return);
    });
    EXPECT_EQ(prompt.ShowModal(), platform::kPasswordOk);
    EXPECT_EQ(prompt.GetPW(), QStringLiteral("Geheim"));
}

// The Enter that chose the file or the menu item is let go after the prompt
// came up: that release alone must neither confirm an empty password nor move
// the focus away from the first password field.
TEST_F(ReportDialogs, AnEnterReleaseWithoutItsPressIsNotAnAnswer) {
    TAskPW prompt(nullptr, 96);
    QTimer::singleShot(0, &prompt, [&] {
        // A release with no press, as left over from the Enter that opened the prompt, must not
        // confirm. A keypad Enter press and release then does.
        SendKey(prompt.PasswordEdit(), QEvent::KeyRelease, Qt::Key_Return);
        EXPECT_TRUE(prompt.isVisible()) << "a stray release confirmed the prompt";
        prompt.PasswordEdit()->setText(QStringLiteral("Geheim"));
        PressAndRelease(prompt.PasswordEdit(), Qt::Key_Enter);
    });
    EXPECT_EQ(prompt.ShowModal(), platform::kPasswordOk);
    EXPECT_EQ(prompt.GetPW(), QStringLiteral("Geheim"));

    TEndOfMeasurementForm form(nullptr, 96);
    form.PasswordEdit()->setFocus();
    // The same stray release on the end form must keep the focus where it is; a full Return
    // keystroke moves it on to the repeat field.
    SendKey(form.PasswordEdit(), QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.PasswordEdit()) << "a stray release moved the focus to the repeat field";
    PressAndRelease(form.PasswordEdit(), Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.RepeatEdit());
}

// An enciphered file is opened (by the store, then by the viewer) through the
// dialog service, which shows the real prompt; the test types into it like a user.
TEST_F(ReportDialogs, EncipheredFileIsAnsweredInTheRealPrompt) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("locked.vtm"));
    {
        TDaten source;
        report_fixture::FillHeader(source, report_fixture::Shape());
        report_fixture::FillValues(source, report_fixture::Shape());
        // The file is written with a password, so each load below must go through the prompt.
        ASSERT_TRUE(source.SaveToFile(file, QStringLiteral("open sesame")));
    }
    // The real prompt replaces the fixture's scripted dialogs for this test; TearDown removes the
    // service again.
    GuiDialogs gui;
    gui.SetPasswordPrompt(AskPasswordWithPrompt);
    platform::SetUserDialogs(&gui);
    int prompts = 0;
    // Types text and confirms with Enter; an empty text cancels instead.
    const auto answer = [&](const QString& text) {
        // text is captured by value because answer returns long before the timer fires; prompts is
        // shared by reference.
        QTimer::singleShot(0, [&, text] {
            test_support::ModalStep([&] {
                auto* prompt = dynamic_cast<TAskPW*>(QApplication::activeModalWidget());
                ASSERT_NE(prompt, nullptr);
                ++prompts;
                EXPECT_TRUE(prompt->InfoText().contains(QStringLiteral("locked.vtm")));
                if (text.isEmpty()) {
                    prompt->close();
                    return;
                }
                prompt->PasswordEdit()->setText(text);
                PressAndRelease(prompt->PasswordEdit(), Qt::Key_Return);
            });
        });
    };
    // Closing the prompt makes the store's load report kLoadCancelled rather than a failure.
    TDaten cancelled;
    answer(QString());
    EXPECT_EQ(cancelled.LoadFromFile(file, kLoadEverything), kLoadCancelled);
    TProtokoll viewer(nullptr, 96);
    answer(QStringLiteral("open sesame"));
    EXPECT_TRUE(viewer.LoadProt(file));
    EXPECT_EQ(viewer.Store().GetVeranstaltung(), QStringLiteral("Open Air"));
    // Two prompts for two loads: each one asked exactly once.
    EXPECT_EQ(prompts, 2);
}

// ---------------------------------------------------------------------------
// Remarks editor
// ---------------------------------------------------------------------------

TEST_F(ReportDialogs, RemarksEditorPostsAndStaysOpen) {
    Receiver main;
    THinweiseForm editor(nullptr, 96);
    editor.SetTheHints(QStringLiteral("first line"));
    editor.SetMessageInfo(main.Handle(), kNotifyHintsCancel, kNotifyHintsSave);
    EXPECT_FALSE(editor.IsChanged());
    editor.ShowAt(QPoint(10, 10));
    // Neither the close box nor Escape hides the editor; each only posts the cancel message, hence
    // two cancel posts.
    editor.close();
    EXPECT_TRUE(editor.isVisible());
    PressAndRelease(editor.Memo(), Qt::Key_Escape);
    EXPECT_EQ(main.Take(), (std::vector<Post>{{kNotifyHintsCancel, 0}, {kNotifyHintsCancel, 0}}));

    editor.Memo()->setFocus();
    editor.Memo()->moveCursor(QTextCursor::End);
    // Only a real edit marks the text changed. Apply posts the save message and leaves the joined
    // text readable.
    editor.Memo()->insertPlainText(QStringLiteral("\nsecond"));
    EXPECT_TRUE(editor.IsChanged());
    editor.ClickApply();
    EXPECT_EQ(main.Take(), (std::vector<Post>{{kNotifyHintsSave, 0}}));
    EXPECT_EQ(editor.GetTheHints(), QStringLiteral("first line\nsecond"));
}

// The remarks are printed, so Tab must not land in them; it leads to the
// buttons, where Enter applies.
TEST_F(ReportDialogs, RemarksEditorTabLeadsToApply) {
    Receiver main;
    THinweiseForm editor(nullptr, 96);
    editor.SetTheHints(QStringLiteral("doors at eight"));
    editor.SetMessageInfo(main.Handle(), kNotifyHintsCancel, kNotifyHintsSave);
    editor.ShowAt(QPoint(10, 10));
    editor.activateWindow();
    editor.Memo()->setFocus();
    // A single Tab press sent to the text area; it must move focus on instead of inserting a tab.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QApplication::sendEvent(editor.Memo(), &tab);
    EXPECT_EQ(editor.GetTheHints(), QStringLiteral("doors at eight"));
    EXPECT_FALSE(editor.IsChanged());
    QWidget* focus = editor.focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(focus, editor.Memo());
    // Return on whatever widget now holds the focus applies, posting the save message.
    SendKey(focus, QEvent::KeyPress, Qt::Key_Return);
    EXPECT_EQ(main.Take(), (std::vector<Post>{{kNotifyHintsSave, 0}}));
}

// Full remarks: the editor takes no more and says why in the user's
// language, in a notice inside the text area that shows on the window.
TEST_F(ReportDialogs, RemarksEditorSaysWhyItTakesNoMore) {
    language.store(kLangGerman);
    SetColorScheme(kSchemeLight);
    THinweiseForm editor(nullptr, 96);
    QString full;
    while (full.size() < kStreamStringMaxUnits) full += QStringLiteral("Einlass 19 Uhr, Hauptact 21 Uhr, Ende 23 Uhr. ");
    full.truncate(kStreamStringMaxUnits);
    editor.SetTheHints(full);
    editor.ShowAt(QPoint(10, 10));
    editor.Memo()->moveCursor(QTextCursor::End);
    // Key code 0 with text "!": a plain typed character at the end of the full text, which the
    // editor must refuse.
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("!"));
    QApplication::sendEvent(editor.Memo(), &key);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.GetTheHints(), full);
    const TTextLimit* limit = TTextLimit::Of(editor.Memo());
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->NoticeText(),
              QStringLiteral("Dieser Text darf höchstens 1250 Zeichen haben; mehr fasst die Datei nicht."));
    const QLabel* notice = limit->Notice();
    ASSERT_TRUE(notice->isVisible());
    // The notice's rectangle in editor coordinates must fall inside the text area's geometry.
    const QRect at(notice->mapTo(&editor, QPoint(0, 0)), notice->size());
    EXPECT_TRUE(editor.Memo()->geometry().contains(at));
    const QImage shot = editor.grab().toImage();
    EXPECT_TRUE(shot.save(ScreenshotPath(QStringLiteral("remarks_editor_full_de.png"))));
    // Samples two pixels above the notice's bottom edge at its horizontal centre, comparing RGB
    // only and ignoring alpha; it must be yellow on the light scheme.
    EXPECT_EQ(shot.pixelColor(at.center() + QPoint(0, at.height() / 2 - 2)).rgb() & 0xFFFFFF,
              QColorOf(clYellow).rgb() & 0xFFFFFF);
    // SetUp also restores English; this keeps the rest of the test body in English.
    language.store(kLangEnglish);
}

// ---------------------------------------------------------------------------
// CSV export settings
// ---------------------------------------------------------------------------

TEST_F(ReportDialogs, CsvSettingsRules) {
    TcsvExportDialog dialog(nullptr, 96);
    // The header is preset off. The comma separator forces the dot decimal and locks its choice,
    // and Export stays hidden until a file is chosen.
    dialog.PresetColumns(true, false, true, QStringLiteral("LAeq"), QStringLiteral("LAeq,10s"), QStringLiteral("LCpeak"));
    EXPECT_FALSE(dialog.GetUseHeader());
    EXPECT_EQ(dialog.getSep(), QChar(','));
    EXPECT_EQ(dialog.getDezi(), QChar('.'));
    EXPECT_FALSE(dialog.DecimalCombo()->isEnabled());
    EXPECT_FALSE(dialog.ExportVisible());  // no file yet

    // Only the semicolon frees the decimal choice. Going back to the comma resets the decimal to
    // the dot, even after the comma decimal was picked.
    dialog.SeparatorCombo()->setCurrentIndex(1);  // semicolon frees the decimal choice
    EXPECT_EQ(dialog.getSep(), QChar(';'));
    EXPECT_TRUE(dialog.DecimalCombo()->isEnabled());
    dialog.DecimalCombo()->setCurrentIndex(1);
    EXPECT_EQ(dialog.getDezi(), QChar(','));
    dialog.SeparatorCombo()->setCurrentIndex(0);  // the comma forces the dot again
    EXPECT_EQ(dialog.getDezi(), QChar('.'));

    // The label shows only the file name. A cancelled second choice keeps the earlier path.
    dialogs.ScriptSaveFile(QStringLiteral("/tmp/out/levels.csv"));
    dialog.ChooseFile();
    EXPECT_TRUE(dialog.ExportVisible());
    EXPECT_EQ(dialog.FileLabel(), QStringLiteral("levels.csv"));
    dialogs.ScriptSaveFileCancel();
    dialog.ChooseFile();
    EXPECT_EQ(dialog.getFile(), QStringLiteral("/tmp/out/levels.csv"));

    // Unticks the two preset columns, leaving none. Ticking the header alone does not bring Export
    // back; ticking row 1 does, leaving only the second column selected.
    dialog.ClickColumnRow(0);
    dialog.ClickColumnRow(2);
    EXPECT_FALSE(dialog.ExportVisible());  // no column left
    dialog.ClickHeaderTick();
    EXPECT_TRUE(dialog.GetUseHeader());
    EXPECT_FALSE(dialog.ExportVisible());
    dialog.ClickColumnRow(1);
    EXPECT_TRUE(dialog.ExportVisible());
    EXPECT_EQ(std::vector<bool>({dialog.GetELeq(), dialog.GetELeqK(), dialog.GetEPeak()}),
              std::vector<bool>({false, true, false}));
}

// ---------------------------------------------------------------------------
// Time jump
// ---------------------------------------------------------------------------

TEST_F(ReportDialogs, TimeJumpStaysInsideTheMeasurement) {
    using platform::EncodeDateTime;
    // Start at 22:00 and end at 02:00 the next day, so two days are offered. Right after
    // setZeiten, the latch still equals the start.
    const double start = EncodeDateTime(2026, 12, 10, 22, 0, 0, 0);
    const double end = EncodeDateTime(2026, 12, 11, 2, 0, 0, 0);
    TTimeSelect across(nullptr);
    across.SetTimeLatch(start);
    across.setZeiten(start, end);
    EXPECT_EQ(across.GetTimeLatch(), start);  // unchanged: the start
    ASSERT_TRUE(across.DayListShown());
    EXPECT_EQ(across.DayList()->count(), 2);
    // On the second day, 23:00 lies after the end, so it is clamped: both the latch and the picker
    // become 02:00.
    across.DayList()->setCurrentIndex(1);
    across.TimePicker()->setTime(QTime(23, 0));
    EXPECT_NEAR(across.GetTimeLatch(), end, 1e-9);
    EXPECT_EQ(across.TimePicker()->time(), QTime(2, 0));
    // On the first day, 23:30 lies inside the range and is taken as it is.
    across.DayList()->setCurrentIndex(0);
    across.TimePicker()->setTime(QTime(23, 30));
    EXPECT_NEAR(across.GetTimeLatch(), EncodeDateTime(2026, 12, 10, 23, 30, 0, 0), 1e-9);

    // A range of 10:00 to 12:00 on one day shows no day list, and 9:00 is raised to the start,
    // 10:00.
    TTimeSelect oneDay(nullptr);
    oneDay.setZeiten(EncodeDateTime(2026, 12, 10, 10, 0, 0, 0), EncodeDateTime(2026, 12, 10, 12, 0, 0, 0));
    EXPECT_FALSE(oneDay.DayListShown());
    oneDay.TimePicker()->setTime(QTime(9, 0));
    EXPECT_EQ(oneDay.TimePicker()->time(), QTime(10, 0));

    // A stop before the start (no valid stop time) offers the start day only.
    TTimeSelect broken(nullptr);
    // With the stop before the start, only the start day is offered, and 23:00 is accepted without
    // clamping to any end.
    broken.setZeiten(start, start - 3);
    EXPECT_FALSE(broken.DayListShown());
    broken.TimePicker()->setTime(QTime(23, 0));
    EXPECT_NEAR(broken.GetTimeLatch(), EncodeDateTime(2026, 12, 10, 23, 0, 0, 0), 1e-9);
}

// ---------------------------------------------------------------------------
// Screenshots
// ---------------------------------------------------------------------------

TEST_F(ReportDialogs, ScreenshotsInBothSchemes) {
    // Each scheme shows every dialog, grabs it and saves it as name_light.png or name_dark.png;
    // TearDown returns to dark afterwards.
    for (const int scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        const QString suffix = scheme == kSchemeLight ? QStringLiteral("light") : QStringLiteral("dark");
        const auto shoot = [&](QWidget& w, const QString& name) {
            w.show();
            QCoreApplication::processEvents();
            const QImage shot = w.grab().toImage();
            EXPECT_TRUE(shot.save(ScreenshotPath(name + QLatin1Char('_') + suffix + QStringLiteral(".png"))));
            // The background follows the scheme.
            EXPECT_EQ(shot.pixelColor(1, shot.height() - 2).rgb() & 0xFFFFFF, QColorOf(clBack).rgb() & 0xFFFFFF);
            w.hide();
        };
        {
            // First shot with a one-character password, so the hint shows; second shot after a
            // check and with matching passwords.
            TEndOfMeasurementForm form(nullptr, 96);
            form.SetForceKal(true);
            form.PasswordEdit()->setText(QStringLiteral("x"));
            shoot(form, QStringLiteral("end_of_measurement"));
            form.SetKalDone(platform::EncodeDateTime(2026, 12, 11, 14, 32, 10, 0), -0.34);
            form.PasswordEdit()->setText(QStringLiteral("secret"));
            form.RepeatEdit()->setText(QStringLiteral("secret"));
            shoot(form, QStringLiteral("end_of_measurement_checked"));
        }
        {
            // Language is read when the form is built, so it is switched before construction and
            // put back inside the block.
            language.store(kLangGerman);
            TEndOfMeasurementForm form(nullptr, 96);
            form.SetForceKal(true);
            form.PasswordEdit()->setText(QStringLiteral("geheim"));
            shoot(form, QStringLiteral("end_of_measurement_de"));
            language.store(kLangEnglish);
        }
        {
            TAskPW prompt(nullptr, 96);
            shoot(prompt, QStringLiteral("password_prompt"));
        }
        {
            THinweiseForm editor(nullptr, 96);
            editor.SetTheHints(QStringLiteral("Doors 19:00\nMain act 21:00"));
            shoot(editor, QStringLiteral("remarks_editor"));
        }
        {
            TcsvExportDialog dialog(nullptr, 96);
            dialog.PresetColumns(true, true, false, QStringLiteral("LAeq"), QStringLiteral("LAeq,10s"),
                                 QStringLiteral("LCpeak"));
            shoot(dialog, QStringLiteral("csv_export_settings"));
        }
        {
            // The stop lies only a fraction after the start; the dialog is shot with its latch at
            // the start.
            TTimeSelect jump(nullptr);
            const double start = platform::EncodeDateTime(2026, 12, 10, 22, 0, 0, 0);
            jump.SetTimeLatch(start);
            jump.setZeiten(start, start + 0.2);
            shoot(jump, QStringLiteral("time_jump"));
        }
    }
}

}  // namespace
