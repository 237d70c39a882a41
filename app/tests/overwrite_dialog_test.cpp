/*
 * Tests the dialog content that asks whether to overwrite an existing file. The button tests write
 * a file of known size and time, open the modal question through Ask, and let a scripted step
 * press widgets while ShowDialog runs. Checks of the layout also run inside that step, because
 * they need the open dialog. The tests of picture, size and date skip the dialog and read the
 * content straight after SetFilePath. The interface language is set before the content is built,
 * so that the date text follows it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include <ctime>
#include <sys/stat.h>
#include <utime.h>

#include "DialogTestSupport.h"
#include "app/SOverwriteDialogContent.h"
#include "framework/SImage.h"
#include "olvo/testing/ScopedEnv.h"
#include "olvo/testing/TempFolder.h"
#include "olvo/testing/UserSandbox.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/SUtil.h"
#include "tarnic/testing/LogSandbox.h"

namespace {

// Fixture holding the sandboxed surroundings of each test. The time zone is pinned to UTC because
// expected dates are written out as text: 86400 seconds is exactly 2 January 1970, 00:00 there,
// but another hour or day elsewhere.
class OverwriteDialogTest : public dialogtest::DialogTest {
 public:
  // A file of `bytes` bytes in the test's folder, modified at `mtime`.
  std::string MakeFile(const std::string& name, size_t bytes, time_t mtime = 86400) {
    const std::string path = folder / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. A write landing after utime would replace the chosen time with the current one.
    std::ofstream(path) << std::string(bytes, 'x');
    struct utimbuf times {mtime, mtime};
    utime(path.c_str(), &times);
    return path;
  }
  // Runs the question for `path` with the flags at (5, 6), acting on the
  // open content with `act` once it shows; the result and the flags.
  struct Answer {
    int result, overwrite, applyToAll;
  };
  // The step must be queued and started before ShowDialog, since that call returns only once the
  // dialog has closed. `act` therefore has to lead to a close, by a button or otherwise.
  Answer Ask(const std::string& path, const std::function<void(SOverwriteDialogContent&, SPopupDialog*)>& act) {
    SOverwriteDialogContent content;
    content.SetFilePath(CString::FromUtf8(path));
    // 5 and 6 are values that no answer produces, so finding them again proves that the dialog did
    // not write to the flags.
    int overwrite = 5, applyToAll = 6;
    dialogtest::StepScript steps(host);
    steps.Then(200, [&] {
      SPopupDialog* d = Newest();
      ASSERT_NE(d, nullptr);
      act(content, d);
    });
    steps.Start();
    const int result = content.ShowDialog(&overwrite, &applyToAll, nullptr);
    // Catches a dialog that ended before the script had run, where the result would say nothing
    // about `act`.
    EXPECT_TRUE(steps.Finished());
    return {result, overwrite, applyToAll};
  }
  void Click(SWindowBase& w, SPopupDialog* d) {
    ClickOn(w, d);
    // Lets the click's effects be handled before the caller checks a state or clicks again.
    host.PumpUntilIdle(*SDispatcher::GetInstance());
  }

  olvotest::UserSandbox user;
  olvotest::ScopedEnv tz{"TZ", "UTC"};
  tarnic_test::LogSandbox logs{3};
  olvotest::TempFolder folder;
};

TEST_F(OverwriteDialogTest, AnswersByButtonAndChoice) {
  struct Case {
    const char* what;
    // The fixture is passed in so that the table's lambdas can call Click without capturing
    // anything.
    std::function<void(OverwriteDialogTest&, SOverwriteDialogContent&, SPopupDialog*)> act;
    Answer expected;
  };
  // Expected values are result, overwrite, applyToAll. OK gives 1 and writes both flags as 0 or 1;
  // Cancel gives 2 and closing gives 8, both keeping 5 and 6 even after a choice was changed.
  const Case cases[] = {
      {"OK untouched: overwrite, not for all",
       [](OverwriteDialogTest& t, SOverwriteDialogContent&, SPopupDialog* d) {
         t.Click(d->GetButtonPanel().Item(0).button, d);
       },
       {1, 1, 0}},
      {"skip then OK",
       [](OverwriteDialogTest& t, SOverwriteDialogContent& c, SPopupDialog* d) {
         t.Click(c.GetSkipRadio(), d);
         EXPECT_FALSE(c.GetOverwriteRadio().selected) << "the choices are exclusive";
         t.Click(d->GetButtonPanel().Item(0).button, d);
       },
       {1, 0, 0}},
      {"skip, apply to all, OK",
       [](OverwriteDialogTest& t, SOverwriteDialogContent& c, SPopupDialog* d) {
         t.Click(c.GetSkipRadio(), d);
         t.Click(c.GetApplyAllCheck(), d);
         t.Click(d->GetButtonPanel().Item(0).button, d);
       },
       {1, 0, 1}},
      {"skip back to overwrite, apply to all, OK",
       [](OverwriteDialogTest& t, SOverwriteDialogContent& c, SPopupDialog* d) {
         t.Click(c.GetSkipRadio(), d);
         t.Click(c.GetOverwriteRadio(), d);
         t.Click(c.GetApplyAllCheck(), d);
         t.Click(d->GetButtonPanel().Item(0).button, d);
       },
       {1, 1, 1}},
      {"Cancel leaves the flags",
       [](OverwriteDialogTest& t, SOverwriteDialogContent& c, SPopupDialog* d) {
         t.Click(c.GetSkipRadio(), d);
         t.Click(d->GetButtonPanel().Item(1).button, d);
       },
       {2, 5, 6}},
      {"the close button leaves the flags",
       [](OverwriteDialogTest& t, SOverwriteDialogContent& c, SPopupDialog* d) {
         t.Click(c.GetApplyAllCheck(), d);
         t.Click(d->GetTitleBar().GetCloseButton(), d);
       },
       {8, 5, 6}},
      {"an unplug (every popup closed) leaves the flags",
       [](OverwriteDialogTest&, SOverwriteDialogContent&, SPopupDialog*) {
         // No widget is clicked here, yet the result must equal that of the close button.
         SPopupRegistry::GetInstance()->CloseAll(TRUE);
       },
       {8, 5, 6}},
  };
  MakeOwner();
  const std::string path = MakeFile("a.mp3", 10);
  // Ask builds new content each time, so a choice made in one case does not carry over to the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = Ask(path, [&](SOverwriteDialogContent& content, SPopupDialog* d) { c.act(*this, content, d); });
    EXPECT_EQ(a.result, c.expected.result);
    EXPECT_EQ(a.overwrite, c.expected.overwrite);
    EXPECT_EQ(a.applyToAll, c.expected.applyToAll);
  }
}

TEST_F(OverwriteDialogTest, ShowsTheFileInTheLaidOutWidgets) {
  MakeOwner();
  const std::string path = MakeFile("Track one.mp3", 2048);
  Ask(path, [&](SOverwriteDialogContent& c, SPopupDialog* d) {
    EXPECT_EQ(d->GetDesignSize().width, 440 + 16);
    EXPECT_EQ(d->GetDesignSize().height, 307 + 16);
    struct Expect {
      const wchar_t* name;
      double left, top, width, height;
    };
    // Left and top are relative to the content, and a width of -1 means that the width is not
    // checked.
    const Expect widgets[] = {{L"Message Label", 15, 18, -1, 40},  {L"DeviceImgView Image", 15, 70, 60, 60},
                              {L"FileName Label", 90, 70, 330, 16}, {L"FilePath Label", 90, 86, 330, 16},
                              {L"FileSize Label", 90, 102, -1, 16}, {L"FileModified Label", 90, 118, 330, 16},
                              {L"Radio overwrite", 15, 150, -1, 20}, {L"Radio skip", 15, 170, -1, 20},
                              {L"Separator Label", 0, 190, -1, 20}, {L"Apply all Checkbox", 15, 210, -1, 20}};
    for (const Expect& e : widgets) {
      SWindowBase* w = c.FindChild(e.name);
      ASSERT_NE(w, nullptr) << CString(e.name).ToUtf8();
      SRect r;
      w->GetRect(r, kSpaceLocal, TRUE);
      SRect inParent;
      w->GetRect(inParent, kSpaceWindow, TRUE);
      SRect content;
      c.GetRect(content, kSpaceWindow, TRUE);
      // Both rectangles are in window space, so subtracting the content's corner cancels its place
      // within the dialog.
      EXPECT_EQ(inParent.left - content.left, e.left) << CString(e.name).ToUtf8();
      EXPECT_EQ(inParent.top - content.top, e.top) << CString(e.name).ToUtf8();
      if (e.width >= 0) {
        EXPECT_EQ(r.Width(), e.width) << CString(e.name).ToUtf8();
      }
      EXPECT_EQ(r.Height(), e.height) << CString(e.name).ToUtf8();
    }
    EXPECT_EQ(static_cast<SLabel*>(c.FindChild(L"FileName Label"))->GetText(), CString(L"Track one.mp3"));
    EXPECT_EQ(static_cast<SLabel*>(c.FindChild(L"FilePath Label"))->GetText(),
              CString::FromUtf8(folder.Path()) + L"/");
    // The expected number comes from the same formatter, so this pins the prefix and the byte
    // count rather than the unit style.
    EXPECT_EQ(c.GetSizeText(), CString(L"File size : ") + SUtil::GetFileLengthString(2048.0));
    // This starting state is why an untouched OK answers 1, 1, 0 in the button test.
    EXPECT_TRUE(c.GetOverwriteRadio().selected);
    EXPECT_FALSE(c.GetSkipRadio().selected);
    EXPECT_FALSE(c.GetApplyAllCheck().selected);
    EXPECT_EQ(c.GetOverwriteRadio().images.size(), 6u) << "the six radio pictures";
    EXPECT_EQ(c.GetApplyAllCheck().images.size(), 3u);
    EXPECT_NE(c.GetApplyAllCheck().boxImage, nullptr);
    // Nothing was pressed, so the step closes the dialog itself to let ShowDialog return.
    d->CloseDialog(FALSE);
  });
}

TEST_F(OverwriteDialogTest, PictureByKindWithoutACover) {
  struct Case {
    const char* name;
    bool picture;
  };
  // The files hold only the letter x, so no cover can come from them and the extension decides:
  // audio names get a picture, video and photo names get none.
  const Case cases[] = {{"song.mp3", true}, {"song.wma", true}, {"clip.mkv", false}, {"photo.jpg", false}};
  for (const Case& c : cases) {
    SOverwriteDialogContent content;
    content.SetFilePath(CString::FromUtf8(MakeFile(c.name, 100)));
    EXPECT_EQ(content.GetThumbnail() != nullptr, c.picture) << c.name;
    if (c.picture) {
      EXPECT_EQ(content.GetThumbnail()->GetLogicalWidth(), 44) << "the music picture";
    }
  }
}

TEST_F(OverwriteDialogTest, UnreadableFileShowsSizeZeroAndTimeZero) {
  EnvironVar::SetLanguage(L"en-US");
  SOverwriteDialogContent content;
  // The file is never created. Size and time fall back to 0, while the name is still taken from
  // the path.
  content.SetFilePath(CString::FromUtf8(folder / "gone.mp3"));
  EXPECT_EQ(content.GetSizeText(), CString(L"File size : ") + SUtil::GetFileLengthString(0.0));
  EXPECT_EQ(content.GetModifiedText(),
            CString(L"Date modified : ") + SUtil::GetTimeStringByLocale(0, 1033));
  EXPECT_EQ(content.GetFileNameText(), CString(L"gone.mp3"));
}

// The date is written as the interface language writes it, whether or not
// the system has the language's locale generated (the Thai solar year, the
// Korean morning mark, the British day before the month).
TEST_F(OverwriteDialogTest, DateInTheInterfaceLanguage) {
  struct Case {
    const wchar_t* language;
    const wchar_t* date;  // 2 January 1970, 00:00
  };
  // The same instant in each language. The Thai year is 1970 + 543 = 2513, and Korean midnight
  // reads 12 on a twelve-hour clock.
  const Case cases[] = {{L"de-DE", L"2.1.1970, 00:00:00"},
                        {L"ko-KR", L"1970. 1. 2. \uC624\uC804 12:00:00"},
                        {L"ja-JP", L"1970/1/2 0:00:00"},
                        {L"th-TH", L"2/1/2513 00:00:00"},
                        {L"en-GB", L"02/01/1970, 00:00:00"}};
  const std::string path = MakeFile("a.mp3", 1, 86400);
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.language).ToUtf8());
    EnvironVar::SetLanguage(c.language);
    SOverwriteDialogContent content;
    content.SetFilePath(CString::FromUtf8(path));
    // Only the date changes with the language; the prefix is expected in English for every case.
    EXPECT_EQ(content.GetModifiedText(), CString(L"Date modified : ") + c.date);
  }
}

}  // namespace
