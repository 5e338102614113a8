// The outcome policy of an export run on its own: what becomes of each camera's file and what
// the summary says, in what order, for runs told as the job would tell them.
#include "export/ExportOutcome.h"

#include <gtest/gtest.h>

#include <wx/translation.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace {

using D = ExportOutcome::Disposition;

// Two cameras A (channel 0, 3 frames) and B (channel 1, 2 frames) of a 10-packet recording
// with 4 audio packets, each file planned in /o.
ExportOutcome TwoCameras() {
    // A recording of 10 packets with 4 audio packets; each AddCamera states a camera's channel,
    // name and expected frame count, and Writing gives the path its file is written to.
    ExportOutcome o(10, 4);
    o.AddCamera(0, "A", 3);
    o.AddCamera(1, "B", 2);
    o.Writing(0, "/o/x - A.avi");
    o.Writing(1, "/o/x - B.avi");
    return o;
}

// Passes every expected frame of both cameras and every audio packet, which makes both files
// whole.
void PassAll(ExportOutcome& o) {
    for (int i = 0; i < 3; ++i) o.VideoPassed(0);
    for (int i = 0; i < 2; ++i) o.VideoPassed(1);
    for (int i = 0; i < 4; ++i) o.AudioPassed();
}

// Each case starts from TwoCameras, plays one run's events, and then checks what becomes of each
// file, the run's overall kind and the summary text. A null summary skips the text check.
TEST(ExportOutcome, WorstFirstAndWhatBecomesOfEachFile) {
    using K = ExportOutcome::Kind;
    struct Case {
        const char* what;
        std::function<void(ExportOutcome&)> run;
        D a, b;
        K kind;
        const char* summary;
    };
    const Case cases[] = {
        {"everything written", [](ExportOutcome& o) { PassAll(o); }, D::KEEP, D::KEEP, K::NOTHING_TO_SAY, ""},
        {"a camera the format cannot hold: the others written, a warning",
         [](ExportOutcome& o) {
             // An unnamed camera on channel 2 is reported as "Camera 3" without a name. Its passed
             // frame does not make a file, but it still counts toward "2 of 3 cameras".
             o.AddCamera(2, "", 1);
             o.LeftOut(2, ExportProblem::CODEC, "MPEG2");
             o.VideoPassed(2);
             PassAll(o);
         },
         D::KEEP, D::KEEP, K::WARNING,
         "Camera 3 not exported (codec MPEG2 not exportable)\n"
         "2 of 3 cameras exported; files written:\n/o/x - A.avi\n/o/x - B.avi"},
        {"one file fills the disk, the other is whole",
         [](ExportOutcome& o) {
             PassAll(o);
             o.FileFailed(1, ExportProblem::WRITE, ENOSPC);
             // A later failure of a file that has already failed keeps the first reason; the
             // summary names only "no space left".
             o.FileFailed(1, ExportProblem::WRITE, EIO);  // what follows says nothing new
         },
         D::KEEP, D::REMOVE, K::FAILURE,
         "Export failed: no space left.\nCamera 2 \"B\" not written (no space left): /o/x - B.avi\n"
         "1 of 2 cameras exported; files written:\n/o/x - A.avi"},
        {"a write ends the pass: the other is cut short by it",
         [](ExportOutcome& o) {
             // Camera A has passed 1 of its 3 frames when B's write error ends the pass at packet
             // 1, so A can only be kept under the incomplete name KeptAs gives, while B is
             // removed.
             o.VideoPassed(0);
             o.FileFailed(1, ExportProblem::WRITE, ENOSPC);
             o.PassEnded(ExportOutcome::WRITE_FAILED, 1);
             o.KeptAs(0, "/o/x - A (incomplete).avi");
         },
         D::KEEP_AS_INCOMPLETE, D::REMOVE, K::FAILURE,
         "Export failed: no space left.\nCamera 2 \"B\" not written (no space left): /o/x - B.avi\n"
         "Camera 1 \"A\" incomplete: /o/x - A (incomplete).avi holds only packets before 1 of 10"},
        {"each file its own reason, a file gone from its folder left alone; a folder is named as such",
         [](ExportOutcome& o) {
             PassAll(o);
             // A file reported GONE is left alone (NOTHING), unlike B's write failure, which
             // removes it.
             o.FileFailed(0, ExportProblem::GONE);
             o.FileFailed(1, ExportProblem::WRITE, EISDIR);
         },
         D::NOTHING, D::REMOVE, K::FAILURE,
         "Export failed: removed while it was being written, a folder has the file's name.\n"
         "Camera 1 \"A\" not written (removed while it was being written): /o/x - A.avi\n"
         "Camera 2 \"B\" not written (a folder has the file's name): /o/x - B.avi\nNo file was written."},
        {"the recording unreadable after camera A's last frame: A is whole, B is not",
         [](ExportOutcome& o) {
             // A has all 3 frames and all 4 audio packets before the read fails at packet 8, so A
             // counts as whole; B has none of its frames and is kept as incomplete.
             for (int i = 0; i < 3; ++i) o.VideoPassed(0);
             for (int i = 0; i < 4; ++i) o.AudioPassed();
             o.PassEnded(ExportOutcome::READ_FAILED, 8);
             o.KeptAs(1, "/o/x - B (incomplete).avi");
         },
         D::KEEP, D::KEEP_AS_INCOMPLETE, K::FAILURE,
         "Export stopped: the recording cannot be read at packet 8 of 10 (read error).\n"
         "Camera 2 \"B\" incomplete: /o/x - B (incomplete).avi holds only packets before 8 of 10\n"
         "1 of 2 cameras exported; files written:\n/o/x - A.avi"},
        {"all video but not all the sound: not whole",
         [](ExportOutcome& o) {
             // Every frame passed but only 1 of 4 audio packets, so neither file is whole once the
             // pass ends early.
             for (int i = 0; i < 3; ++i) o.VideoPassed(0);
             for (int i = 0; i < 2; ++i) o.VideoPassed(1);
             o.AudioPassed();
             o.PassEnded(ExportOutcome::READ_FAILED, 9);
         },
         D::KEEP_AS_INCOMPLETE, D::KEEP_AS_INCOMPLETE, K::FAILURE, nullptr},
        {"damaged packets passed over to the end: kept, what they held counted",
         [](ExportOutcome& o) {
             // With no PassEnded the pass counts as having reached the end: files short of frames
             // or sound are kept, and the shortfall is reported as damaged data.
             o.VideoPassed(0);
             for (int i = 0; i < 2; ++i) o.VideoPassed(1);
             for (int i = 0; i < 3; ++i) o.AudioPassed();
         },
         D::KEEP, D::KEEP, K::WARNING,
         "Camera 1 \"A\": 2 frames left out (damaged data)\n1 sound packet left out (damaged data)\n"
         "2 of 2 cameras exported; files written:\n/o/x - A.avi\n/o/x - B.avi"},
        {"sound the format cannot hold",
         [](ExportOutcome& o) {
             PassAll(o);
             // Sound left out of files that were written adds a warning line above the tally.
             o.SoundLeftOut(ExportProblem::CODEC, "AAC");
         },
         D::KEEP, D::KEEP, K::WARNING,
         "The files were written without sound (codec AAC not exportable).\n"
         "2 of 2 cameras exported; files written:\n/o/x - A.avi\n/o/x - B.avi"},
        {"sound left out of files that were not written: not said",
         [](ExportOutcome& o) {
             // Sound left out is not mentioned when no file was written.
             o.SoundLeftOut(ExportProblem::NO_DESCRIPTION);
             o.FileFailed(0, ExportProblem::WRITE, ENOSPC);
             o.FileFailed(1, ExportProblem::WRITE, ENOSPC);
         },
         D::REMOVE, D::REMOVE, K::FAILURE,
         "Export failed: no space left.\nCamera 1 \"A\" not written (no space left): /o/x - A.avi\n"
         "Camera 2 \"B\" not written (no space left): /o/x - B.avi\nNo file was written."},
        {"earlier files: the whole one replaced, the failed one's kept",
         [](ExportOutcome& o) {
             // The true argument marks a path where an earlier file already lies. PutInPlace(0)
             // makes A's new file replace it, while the earlier B stays because B's new file
             // failed.
             o.Writing(0, "/o/x - A.avi", true);
             o.Writing(1, "/o/x - B.avi", true);
             PassAll(o);
             o.FileFailed(1, ExportProblem::WRITE, ENOSPC);
             o.PutInPlace(0);
         },
         D::KEEP, D::REMOVE, K::FAILURE,
         "Export failed: no space left.\nCamera 2 \"B\" not written (no space left): /o/x - B.avi\n"
         "1 of 2 cameras exported; files written:\n/o/x - A.avi\n"
         "Earlier files replaced:\n/o/x - A.avi\nEarlier files kept as they were:\n/o/x - B.avi"},
        {"an incomplete file that could not be kept",
         [](ExportOutcome& o) {
             o.PassEnded(ExportOutcome::READ_FAILED, 0);
             // NotKept takes an errno, here shown by the system's text for EEXIST, and turns A
             // into a failure that is listed before the line saying where the read stopped.
             o.NotKept(0, EEXIST);
             o.KeptAs(1, "/o/x - B (incomplete).avi");
         },
         D::REMOVE, D::KEEP_AS_INCOMPLETE, K::FAILURE,
         "Export failed: File exists.\nCamera 1 \"A\" not written (File exists): /o/x - A.avi\n"
         "Export stopped: the recording cannot be read at packet 0 of 10 (read error).\n"
         "Camera 2 \"B\" incomplete: /o/x - B (incomplete).avi holds only packets before 0 of 10"},
        {"cancelled: kept as the user asked, said after any fault",
         [](ExportOutcome& o) {
             // On cancel, both files are kept under their own names with a warning, and the camera
             // left out is listed before the cancellation lines.
             o.AddCamera(2, "C", 1);
             o.LeftOut(2, ExportProblem::NO_TEXT_STYLE);
             o.VideoPassed(0);
             o.PassEnded(ExportOutcome::CANCELLED, 2);
         },
         D::KEEP, D::KEEP, K::WARNING,
         "Camera 3 \"C\" not exported (no text style for it)\n"
         "/o/x - A.avi holds only packets before 2 of 10 (export cancelled)\n"
         "/o/x - B.avi holds only packets before 2 of 10 (export cancelled)"},
        {"cancelled over an earlier file: that stays, the cut one beside it",
         [](ExportOutcome& o) {
             // Cancelling over an earlier file keeps that file unchanged and keeps the cut one
             // beside it under the incomplete name.
             o.Writing(0, "/o/x - A.avi", true);
             o.PassEnded(ExportOutcome::CANCELLED, 2);
             o.KeptAs(0, "/o/x - A (incomplete).avi");
         },
         D::KEEP_AS_INCOMPLETE, D::KEEP, K::WARNING,
         "/o/x - A (incomplete).avi holds only packets before 2 of 10 (export cancelled)\n"
         "/o/x - B.avi holds only packets before 2 of 10 (export cancelled)\n"
         "Earlier files kept as they were:\n/o/x - A.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportOutcome o = TwoCameras();
        c.run(o);
        EXPECT_EQ(o.Decide(0), c.a);
        EXPECT_EQ(o.Decide(1), c.b);
        EXPECT_EQ(o.GetKind(), c.kind);
        if (c.summary) EXPECT_EQ(o.Summary().utf8_string(), c.summary);
    }
}

// Cameras left out never get a file, so Decide gives NOTHING; with no file written at all, the
// kind is FAILURE.
TEST(ExportOutcome, CamerasLeftOutAreNotFiles) {
    ExportOutcome o(4, 0);
    o.AddCamera(0, "Gate", 2);
    o.LeftOut(0, ExportProblem::SOURCE_FILE, "/r/rec.ps");
    o.AddCamera(1, "Yard", 2);
    o.LeftOut(1, ExportProblem::NO_DESCRIPTION);
    EXPECT_EQ(o.Decide(0), D::NOTHING);
    EXPECT_EQ(o.Decide(1), D::NOTHING);
    EXPECT_EQ(o.Summary().utf8_string(),
              "Camera 1 \"Gate\" not exported (its file would be a file of the recording)\n"
              "Camera 2 \"Yard\" not exported (its description cannot be read)\nNo file was written.");
    EXPECT_EQ(o.GetKind(), ExportOutcome::FAILURE);
    // No camera at all: nothing to say.
    EXPECT_EQ(ExportOutcome(4, 4).Summary(), "");
}

// The summary comes in the user's language, through the catalogs the program carries.
TEST(ExportOutcome, SummaryInTheUsersLanguage) {
    // Points wx at the catalogs staged under the build directory, so the test needs them built
    // first.
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(CLIPORA_BINARY_DIR "/app/locale-build/stage");
    const struct {
        const char* language;
        const char* summary;
        const char* incomplete;
        const char* leftOut;  // damaged frames and the sound left out of files written
    } cases[] = {
        {"de", "Export fehlgeschlagen: kein Speicherplatz frei.\n"
               "Kamera 2 \"B\" nicht geschrieben (kein Speicherplatz frei): /o/x - B.avi\n"
               "1 von 2 Kameras exportiert; geschriebene Dateien:\n/o/x - A.avi",
         "/o/x (unvollständig).avi",
         "Kamera 1 \"A\": 2 Bilder ausgelassen (beschädigte Daten)\n"
         "Die Dateien wurden ohne Ton geschrieben (Codec AAC nicht exportierbar).\n"
         "2 von 2 Kameras exportiert; geschriebene Dateien:\n/o/x - A.avi\n/o/x - B.avi"},
        {"ja", "エクスポートに失敗しました: 空き容量がありません。\n"
               "カメラ 2 \"B\" は書き込まれていません (空き容量がありません): /o/x - B.avi\n"
               "エクスポートしたカメラ: 1 / 2 台。書き込んだファイル:\n/o/x - A.avi",
         "/o/x (不完全).avi",
         "カメラ 1 \"A\": 2 フレームを省きました (破損したデータ)\n"
         "ファイルは音声なしで書き込まれました (コーデック AAC はエクスポートできません)。\n"
         "エクスポートしたカメラ: 2 / 2 台。書き込んだファイル:\n/o/x - A.avi\n/o/x - B.avi"},
        {"ru", "Экспорт не удался: нет свободного места.\n"
               "Камера 2 \"B\" не записана (нет свободного места): /o/x - B.avi\n"
               "Экспортировано камер: 1 из 2; записанные файлы:\n/o/x - A.avi",
         "/o/x (неполный).avi",
         "Камера 1 \"A\": пропущено 2 кадра (повреждённые данные)\n"
         "Файлы записаны без звука (кодек AAC не поддерживает экспорт).\n"
         "Экспортировано камер: 2 из 2; записанные файлы:\n/o/x - A.avi\n/o/x - B.avi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // wxTranslations::Set takes ownership and deletes the object it replaces, so each
        // iteration's translations are freed by the next Set or by the final Set(nullptr).
        auto* translations = new wxTranslations;
        wxTranslations::Set(translations);
        translations->SetLanguage(c.language);
        // The assertion fails if the "clipora" catalog cannot be found for the language.
        ASSERT_TRUE(translations->AddCatalog("clipora"));
        ExportOutcome o = TwoCameras();
        PassAll(o);
        o.FileFailed(1, ExportProblem::WRITE, ENOSPC);
        EXPECT_EQ(o.Summary().utf8_string(), c.summary);
        // The incomplete-file marker is translated too, and it goes before the extension.
        EXPECT_EQ(IncompleteFileName("/o/x.avi", 1), c.incomplete);
        ExportOutcome leftOut = TwoCameras();
        leftOut.VideoPassed(0);
        for (int i = 0; i < 2; ++i) leftOut.VideoPassed(1);
        for (int i = 0; i < 4; ++i) leftOut.AudioPassed();
        leftOut.SoundLeftOut(ExportProblem::CODEC, "AAC");
        EXPECT_EQ(leftOut.Summary().utf8_string(), c.leftOut);
    }
    // Clears the translations so that later tests see the untranslated strings.
    wxTranslations::Set(nullptr);
}

// The marker goes before the last extension of the file name only: a dot in a folder name is not
// an extension, and "x.y.mov" keeps ".mov". Attempts after the first add their number, as in
// "(incomplete 2)".
TEST(ExportOutcome, IncompleteNamesKeepTheEnding) {
    const struct {
        const char* path;
        unsigned attempt;
        const char* name;
    } cases[] = {
        {"/o/x - Door.avi", 1, "/o/x - Door (incomplete).avi"},
        {"/o/x - Door.avi", 2, "/o/x - Door (incomplete 2).avi"},
        {"/o.d/x", 1, "/o.d/x (incomplete)"},
        {"x.y.mov", 1, "x.y (incomplete).mov"},
        {"/o/r\xE9.mov", 1, "/o/r\xE9 (incomplete).mov"},  // bytes that are not UTF-8 stay
    };
    for (const auto& c : cases) EXPECT_EQ(IncompleteFileName(c.path, c.attempt), c.name) << c.path;
}

}  // namespace
