// The catalogs travel inside the program: under each language it carries, the main window's
// menus come out in that language, from the archive unpacked into the private temporary
// directory; a right-to-left language turns the window round but not the transport strip.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/generic/logg.h>
#include <wx/modalhook.h>
#include <wx/progdlg.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>

#include "FakePlaybackView.h"
#include "InLanguage.h"
#include "GeneratedRecording.h"
#include "LogCapture.h"
#include "app/CliporaPro.h"
#include "app/CommandIds.h"
#include "app/ControlPanel.h"
#include "app/MainFrame.h"
#include "app/LocaleArchive.h"
#include "app/TempDirectory.h"
#include "app/Snapshot.h"
#include "app/WaterMarkDlg.h"
#include "export/ExportOutcome.h"
#include "platform/ExecutableImage.h"
#include "playback/BidiText.h"
#include "playback/FileNames.h"
#include "playback/SoundUnavailable.h"
#include "recording/AppendedDataHeader.h"
#include "recording/PsFile.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"

namespace {

using namespace inlanguage;

struct Started {
    std::string file;         // the File menu's label
    std::string open;         // its Open item, accelerator included
    std::string timelapse[4];  // the 0, 1, 2 and 5 second time-lapse items
    std::string log;          // the verbose log of the start
    bool catalogsUnpacked = false;
    wxLayoutDirection window = wxLayout_Default;
    bool transportLeftToRight = false;  // the strip and each window on it
    int timelineWidth = 0;              // at the start-up size, with a clock in the label
    bool direct3DOffered = false;       // the Video Acceleration menu's Direct3D entry
    std::string watermarkButtons;       // what clips or overlaps among the results' buttons
    int emptyTreeLabelRoom = 0;         // pixels left right of the empty tree's label, as measured
    int emptyTreeLabelInk = 0;          // and as the screen shows it (beside its last painted pixel)
};

// Columns between the last pixel a tree row paints for its label and the tree's far edge (the
// left one in a right-to-left window), as the screen shows them; 0 when the label runs into it.
int RoomAfterTreeLabel(wxTreeCtrl* tree, const wxTreeItemId& item) {
    wxRect text;
    if (!tree->GetBoundingRect(item, text, true)) return -1;
    const int width = tree->GetClientSize().x;
    const bool mirrored = tree->GetLayoutDirection() == wxLayout_RightToLeft;
    // A mirrored window's screen position is that of its right edge.
    wxPoint origin = tree->ClientToScreen(wxPoint(0, text.y));
    if (mirrored) origin.x -= width;
    const wxImage row = testsupport::GrabSettled(wxRect(origin, wxSize(width, text.height)));
    // The empty tree below the row shows its background.
    const wxImage below =
        testsupport::GrabSettled(wxRect(origin + wxPoint(width / 2, text.height + 40), wxSize(1, 1)));
    if (!row.IsOk() || !below.IsOk()) return -1;
    for (int room = 0; room < width; ++room) {
        const int x = mirrored ? room : width - 1 - room;
        for (int y = 0; y < row.GetHeight(); ++y)
            if (std::abs(row.GetRed(x, y) - below.GetRed(0, 0)) + std::abs(row.GetGreen(x, y) - below.GetGreen(0, 0)) +
                    std::abs(row.GetBlue(x, y) - below.GetBlue(0, 0)) > 30)
                return room;
    }
    return width;
}

// Which buttons of a dialog are smaller than their text needs, reach past its client area or
// overlap another; empty when every one fits.
std::string ButtonsThatDoNotFit(wxWindow* dialog) {
    std::string problems;
    std::vector<wxRect> placed;
    const wxRect client(wxPoint(0, 0), dialog->GetClientSize());
    for (wxWindow* child : dialog->GetChildren()) {
        auto* button = dynamic_cast<wxButton*>(child);
        if (!button) continue;
        const std::string name = button->GetLabel().utf8_string();
        const wxRect r = button->GetRect();
        const wxSize best = button->GetBestSize();
        if (r.width < best.x || r.height < best.y) problems += name + " clipped; ";
        if (!client.Contains(r)) problems += name + " outside; ";
        for (const wxRect& other : placed)
            if (other.Intersects(r)) problems += name + " overlaps; ";
        placed.push_back(r);
    }
    if (placed.size() != 2) problems += std::to_string(placed.size()) + " buttons; ";
    return problems;
}

// Starts the catalogs as the program does under LANG=lang and reads the main window.
Started StartIn(const char* lang, bool rightToLeft) {
    InLanguage in(lang, rightToLeft);
    Started s;
    s.log = in.log;
    s.catalogsUnpacked = in.Unpacked("de/clipora.mo");

    MainFrame* frame = new MainFrame("Clipora", [](wxWindow* parent, VideoPanelHost*) {
        return std::unique_ptr<PlaybackView>(new FakePlaybackView(parent));
    });
    wxMenuBar* bar = frame->GetMenuBar();
    s.direct3DOffered = bar->IsEnabled(ID_VIDEO_ACCELERATION_FIRST + 3);
    s.file = bar->GetMenuLabelText(0).utf8_string();
    s.open = bar->FindItem(ID_OPEN)->GetItemLabel().utf8_string();
    for (int i = 0; i < 4; ++i)
        s.timelapse[i] = bar->FindItem(ID_TIMELAPSE_FIRST + i)->GetItemLabel().utf8_string();
    s.window = frame->GetLayoutDirection();
    wxWindow* strip = frame->GetTimeline()->GetParent();
    s.transportLeftToRight = dynamic_cast<ControlPanel*>(strip) &&
                             strip->GetLayoutDirection() == wxLayout_LeftToRight;
    for (wxWindow* child : strip->GetChildren())
        if (child->GetLayoutDirection() != wxLayout_LeftToRight) s.transportLeftToRight = false;
    // The tools follow the toolkit's toolbar inside the toolbar window.
    for (wxToolBar* bar : {frame->GetTransportToolBar(), frame->GetExtraToolBar()})
        if (wxWindow::GTKGetLayout(reinterpret_cast<GtkWidget*>(bar->GTKGetToolbar())) != wxLayout_LeftToRight)
            s.transportLeftToRight = false;
    auto* panel = dynamic_cast<ControlPanel*>(strip);
    if (panel) panel->m_timeLabel->SetLabel(wxDateTime(1, wxDateTime::Jul, 2013, 22, 22, 22).Format("%X"));
    frame->SetClientSize(720, 450);
    frame->Show();
    frame->Layout();
    wxTheApp->Yield(true);
    s.timelineWidth = frame->GetTimeline()->GetSize().x;
    s.watermarkButtons = ButtonsThatDoNotFit(frame->GetWatermarkDialog());
    wxTreeCtrl* tree = frame->GetCameraTree();
    wxRect label;
    if (tree->GetBoundingRect(tree->GetRootItem(), label, true))
        s.emptyTreeLabelRoom = tree->GetClientSize().x - label.GetRight() - 1;
    s.emptyTreeLabelInk = RoomAfterTreeLabel(tree, tree->GetRootItem());
    frame->Destroy();
    return s;
}

struct Language {
    const char* lang;
    const char* file;
    const char* timelapse[4];  // 0, 1, 2 and 5 seconds: the plural forms a language tells apart
    bool rightToLeft;
};

// Every language the program carries.
const Language kLanguages[] = {
    {"ar_EG.UTF-8", "ملف", {"0 ثانية", "1 ثانية", "2 ثانيتان", "5 ثوانٍ"}, true},
    {"cs_CZ.UTF-8", "Soubor", {"0 sekund", "1 sekunda", "2 sekundy", "5 sekund"}, false},
    {"da_DK.UTF-8", "Filer", {"0 sekunder", "1 sekund", "2 sekunder", "5 sekunder"}, false},
    {"de_DE.UTF-8", "Datei", {"0 Sekunden", "1 Sekunde", "2 Sekunden", "5 Sekunden"}, false},
    {"el_GR.UTF-8", "Αρχείο", {"0 δευτερόλεπτα", "1 δευτερόλεπτο", "2 δευτερόλεπτα", "5 δευτερόλεπτα"}, false},
    {"es_ES.UTF-8", "Archivo", {"0 segundos", "1 segundo", "2 segundos", "5 segundos"}, false},
    {"fi_FI.UTF-8", "Tiedosto", {"0 sekuntia", "1 sekunti", "2 sekuntia", "5 sekuntia"}, false},
    {"fr_FR.UTF-8", "Fichier", {"0 seconde", "1 seconde", "2 secondes", "5 secondes"}, false},
    {"he_IL.UTF-8", "קובץ", {"0 שניות", "1 שנייה", "2 שניות", "5 שניות"}, true},
    {"hu_HU.UTF-8", "Fájl", {"0 másodperc", "1 másodperc", "2 másodperc", "5 másodperc"}, false},
    {"it_IT.UTF-8", "File", {"0 secondi", "1 secondo", "2 secondi", "5 secondi"}, false},
    {"ja_JP.UTF-8", "ファイル", {"0 秒", "1 秒", "2 秒", "5 秒"}, false},
    {"ko_KR.UTF-8", "파일", {"0초", "1초", "2초", "5초"}, false},
    {"nb_NO.UTF-8", "Fil", {"0 sekunder", "1 sekund", "2 sekunder", "5 sekunder"}, false},
    {"nl_NL.UTF-8", "Bestand", {"0 seconden", "1 seconde", "2 seconden", "5 seconden"}, false},
    {"pl_PL.UTF-8", "Plik", {"0 sekund", "1 sekunda", "2 sekundy", "5 sekund"}, false},
    {"pt_BR.UTF-8", "Arquivo", {"0 segundo", "1 segundo", "2 segundos", "5 segundos"}, false},
    {"pt_PT.UTF-8", "Ficheiro", {"0 segundos", "1 segundo", "2 segundos", "5 segundos"}, false},
    {"ru_RU.UTF-8", "Файл", {"0 секунд", "1 секунда", "2 секунды", "5 секунд"}, false},
    {"sv_SE.UTF-8", "Arkiv", {"0 sekunder", "1 sekund", "2 sekunder", "5 sekunder"}, false},
    {"tr_TR.UTF-8", "Dosya", {"0 saniye", "1 saniye", "2 saniye", "5 saniye"}, false},
    {"zh_CN.UTF-8", "文件", {"0 秒", "1 秒", "2 秒", "5 秒"}, false},
    {"zh_TW.UTF-8", "檔案", {"0 秒", "1 秒", "2 秒", "5 秒"}, false},
};

TEST(Languages, MenusFollowTheLanguageOfTheEnvironment) {
    for (const Language& l : kLanguages) {
        SCOPED_TRACE(l.lang);
        Started s = StartIn(l.lang, l.rightToLeft);
        EXPECT_TRUE(s.catalogsUnpacked);
        EXPECT_EQ(s.log.find("Unsupported locale"), std::string::npos) << s.log;
        EXPECT_EQ(s.file, l.file);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.timelapse[i], l.timelapse[i]) << i;
        // The accelerator stays as the toolkit parses it.
        EXPECT_NE(s.open.find("\tCtrl+O"), std::string::npos) << s.open;
        EXPECT_EQ(s.window, l.rightToLeft ? wxLayout_RightToLeft : wxLayout_LeftToRight);
        EXPECT_TRUE(s.transportLeftToRight);
        // Long texts of a language (the empty tree's) leave the timeline room to be used.
        EXPECT_GE(s.timelineWidth, 50);
        EXPECT_EQ(s.watermarkButtons, "");
        // The empty tree's label fits the tree as the window starts.
        EXPECT_GE(s.emptyTreeLabelRoom, 2);
        EXPECT_GE(s.emptyTreeLabelInk, 2);
    }
}

// What the toolkit's log box shows for two errors: its caption and the labels of its buttons.
class LogBoxReader : public wxModalDialogHook {
public:
    std::string caption;
    std::vector<std::string> buttons;

protected:
    int Enter(wxDialog* dialog) override {
        caption = dialog->GetTitle().utf8_string();
        Collect(dialog);
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

private:
    void Collect(wxWindow* window) {
        for (wxWindow* child : window->GetChildren()) {
            if (auto* button = dynamic_cast<wxButton*>(child)) buttons.push_back(button->GetLabel().utf8_string());
            Collect(child);
        }
    }
};

struct ToolkitTexts {
    const char* lang;
    const char* folder;  // of its catalogs
    const char* errorCaption;  // of a program named Clipora
    const char* copy;          // the details' copy button
};

// The toolkit's own words for each language the program carries, its log box as the example.
const ToolkitTexts kToolkitTexts[] = {
    {"ar_EG.UTF-8", "ar", "خطأ Clipora", "ن&سخ"},
    {"cs_CZ.UTF-8", "cs", "Clipora - chyba", "&Kopírovat"},
    {"da_DK.UTF-8", "da", "Clipora fejl", "&Kopiér"},
    {"de_DE.UTF-8", "de", "Clipora Fehler", "&Kopieren"},
    {"el_GR.UTF-8", "el", "Clipora Σφάλμα", "&Αντιγραφή"},
    {"es_ES.UTF-8", "es", "Error de Clipora", "&Copiar"},
    {"fi_FI.UTF-8", "fi", "Clipora-virhe", "K&opioi"},
    {"fr_FR.UTF-8", "fr", "Clipora Erreur", "&Copier"},
    {"he_IL.UTF-8", "he", "Clipora – שגיאה", "ה&עתקה"},
    {"hu_HU.UTF-8", "hu", "Clipora Hiba", "&Másolás"},
    {"it_IT.UTF-8", "it", "Errore Clipora", "&Copia"},
    {"ja_JP.UTF-8", "ja", "Clipora エラー", "コピー (&C)"},
    {"ko_KR.UTF-8", "ko", "Clipora 오류", "복사(&C)"},
    {"nb_NO.UTF-8", "nb", "Clipora – feil", "&Kopier"},
    {"nl_NL.UTF-8", "nl", "Clipora Fout", "&Kopiëren"},
    {"pl_PL.UTF-8", "pl", "Clipora Błąd", "&Kopiuj"},
    {"pt_BR.UTF-8", "pt_BR", "Clipora – Erro", "&Copiar"},
    {"pt_PT.UTF-8", "pt", "Clipora – Erro", "&Copiar"},
    {"ru_RU.UTF-8", "ru", "Ошибка Clipora", "&Копировать"},
    {"sv_SE.UTF-8", "sv", "Clipora fel", "K&opiera"},
    {"tr_TR.UTF-8", "tr", "Clipora hata", "K&opyala"},
    {"zh_CN.UTF-8", "zh_CN", "Clipora 错误", "复制(&C)"},
    {"zh_TW.UTF-8", "zh_TW", "Clipora 錯誤", "複製(&C)"},
};

// The toolkit's catalogs travel inside the program as its own do: its log boxes and progress
// dialogs speak the user's language, also where the system has no catalog of the toolkit's.
TEST(Languages, ToolkitBoxesFollowTheLanguage) {
    const wxString name = wxTheApp->GetAppDisplayName();
    wxTheApp->SetAppDisplayName("Clipora");
    for (const ToolkitTexts& t : kToolkitTexts) {
        SCOPED_TRACE(t.lang);
        InLanguage in(t.lang, false);
        EXPECT_TRUE(in.Unpacked(std::string(t.folder) + "/wxstd-3.2.mo"));

        LogBoxReader box;
        box.Register();
        auto* gui = new wxLogGui;
        wxLog* previous = wxLog::SetActiveTarget(gui);
        wxLogError("first");
        wxLogError("second");
        wxLog::FlushActive();
        wxLog::SetActiveTarget(previous);
        delete gui;
        box.Unregister();
        EXPECT_EQ(box.caption, t.errorCaption);
        EXPECT_NE(std::find(box.buttons.begin(), box.buttons.end(), t.copy), box.buttons.end())
            << ::testing::PrintToString(box.buttons);

        wxProgressDialog progress("", "", 10, nullptr, wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME);
        std::vector<std::string> labels;
        for (wxWindow* child : progress.GetChildren())
            if (dynamic_cast<wxStaticText*>(child)) labels.push_back(child->GetLabel().utf8_string());
        for (const char* english : {"Elapsed time:", "Estimated time:", "Remaining time:"})
            EXPECT_EQ(std::find(labels.begin(), labels.end(), english), labels.end()) << english;
        EXPECT_GE(labels.size(), 6u);
    }
    wxTheApp->SetAppDisplayName(name);
}

// The catalogs' text of a message in a language, read from its source.
std::string CatalogText(const std::string& folder, const std::string& msgid) {
    const std::vector<uint8_t> bytes =
        testsupport::ReadFileBytes(std::string(CLIPORA_SOURCE_DIR) + "/resources/po/" + folder + ".po");
    const std::string po(bytes.begin(), bytes.end());
    const std::string key = "msgid \"" + msgid + "\"\nmsgstr \"";
    const size_t at = po.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return po.substr(start, po.find("\"\n", start) - start);
}

// The box that says the temporary folder cannot be made speaks the user's language, though
// the catalogs could not be unpacked into it: they are read where they lie in the program.
TEST(Languages, TemporaryFolderBoxIsTranslated) {
    const wxString name = wxTheApp->GetAppDisplayName();
    wxTheApp->SetAppDisplayName("Clipora");
    const std::string english =
        "Cannot write temp file. Please check that this system's temporary directory exists and is writeable.";
    for (const ToolkitTexts& t : kToolkitTexts) {
        SCOPED_TRACE(t.lang);
        InLanguage in(t.lang, false, true);
        EXPECT_EQ(in.tempDirectory, "");
        const std::string expected = CatalogText(t.folder, english);
        ASSERT_NE(expected, "");
        EXPECT_EQ(CannotWriteTempText().utf8_string(), expected);
        EXPECT_EQ(FileWriteProblem(ENOENT).utf8_string(), CatalogText(t.folder, "folder missing"));
        // The box's caption is the toolkit's, from its catalog in the program.
        EXPECT_EQ(wxString::Format(wxGetTranslation("%s Error"), "Clipora").utf8_string(), t.errorCaption);
    }
    wxTheApp->SetAppDisplayName(name);
}

// Black pixels of the layout-toolbar row beside the tools, as the screen shows it: what no one
// paints there stays the X server's black.
int BlackBesideTheLayoutTools(MainFrame* frame) {
    testsupport::SettleToolkit();
    const wxRect layout = frame->GetLayoutToolBar()->GetScreenRect();
    const wxRect wide = frame->GetWidescreenToolBar()->GetScreenRect();
    const wxRect client(frame->GetClientAreaOrigin() + frame->GetScreenPosition(), frame->GetClientSize());
    const int left = std::min(layout.GetLeft(), wide.GetLeft()), right = std::max(layout.GetRight(), wide.GetRight());
    // In a right-to-left window the tools sit at the right and the space is on their left.
    const wxRect beside = left - client.GetLeft() > client.GetRight() - right
                              ? wxRect(client.GetLeft(), layout.GetTop(), left - client.GetLeft(), layout.height)
                              : wxRect(right + 1, layout.GetTop(), client.GetRight() - right, layout.height);
    EXPECT_GT(beside.width, 100);
    const wxImage image = testsupport::GrabSettled(beside);
    EXPECT_TRUE(image.IsOk());
    int black = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) < 16 && image.GetGreen(x, y) < 16 && image.GetBlue(x, y) < 16) ++black;
    return black;
}

// The row of the layout toolbars is painted all the way across, also where the window grew.
TEST(Languages, LayoutToolBarRowIsPaintedAcross) {
    // The input method GTK takes for Japanese, Korean and Chinese (XIM) gives the window with the
    // focus an X window of its own.
    for (const char* lang : {"ja_JP.UTF-8", "ko_KR.UTF-8", "de_DE.UTF-8", "ar_EG.UTF-8"}) {
        SCOPED_TRACE(lang);
        const bool rightToLeft = std::string(lang) == "ar_EG.UTF-8";
        InLanguage in(lang, rightToLeft);
        MainFrame* frame = new MainFrame("Clipora", [](wxWindow* parent, VideoPanelHost*) {
            return std::unique_ptr<PlaybackView>(new FakePlaybackView(parent));
        });
        frame->SetClientSize(720, 450);
        frame->Show();
        EXPECT_EQ(BlackBesideTheLayoutTools(frame), 0) << "at start";
        frame->SetClientSize(1000, 600);
        EXPECT_EQ(BlackBesideTheLayoutTools(frame), 0) << "grown";
        frame->Destroy();
        wxTheApp->Yield(true);
    }
}

// A player cut short says so when it starts, in the user's language throughout.
// The program's own image with the header of a recording whose parts end past its end.
void WriteCutShortPlayer(const std::string& path) {
    const std::string player = testsupport::BuiltTool("app/clipora");
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(player);
    uint64_t imageEnd = 0;
    ASSERT_TRUE(platform::GetExecutableImageEnd(player, &imageEnd));
    bytes.resize(imageEnd);
    AppendedDataHeader header;
    header.psiOffset = static_cast<uint32_t>(imageEnd + AppendedDataHeader::kSize);
    header.psiSize = 1000;
    header.psOffset = header.psiOffset + header.psiSize;
    header.psSize = 100000;
    bytes.resize(bytes.size() + AppendedDataHeader::kSize + 500);
    header.Encode(&bytes[imageEnd]);
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
}

// What the main window says when it starts from that player, captured from its log.
std::string StartUpMessage(const std::string& player, const wxString& tempDirectory) {
    MainFrame* frame = new MainFrame("Clipora", [](wxWindow* parent, VideoPanelHost*) {
        return std::unique_ptr<PlaybackView>(new FakePlaybackView(parent));
    });
    auto* capture = new VerboseCapture;
    wxLog* previous = wxLog::SetActiveTarget(capture);
    EXPECT_FALSE(frame->OpenAppendedRecording(wxString::FromUTF8(player), tempDirectory));
    wxLog::SetActiveTarget(previous);
    const std::string message = capture->text;
    delete capture;
    frame->Destroy();
    return message.empty() ? message : message.substr(0, message.size() - 1);  // its line's end
}

TEST(Languages, StartUpMessageIsTranslatedAroundItsReason) {
    testsupport::TempDir dir;
    WriteCutShortPlayer(dir.file("cut"));

    const struct {
        const char* lang;
        const char* message;  // before " (" and after ": "
        const char* reason;
    } cases[] = {
        {"en_US.UTF-8", "Cannot open exe file!. Failing", "the recording in this player is cut short)"},
        {"de_DE.UTF-8", "Die ausführbare Datei kann nicht geöffnet werden. Abbruch", "die Aufnahme in diesem Player ist unvollständig)"},
        {"fi_FI.UTF-8", "Suoritettavaa tiedostoa ei voi avata. Keskeytetään", ""},
        {"ja_JP.UTF-8", "実行ファイルを開けません。中止します", ""},
        {"ru_RU.UTF-8", "Не удаётся открыть исполняемый файл. Операция прервана", ""},
        {"ar_EG.UTF-8", "يتعذّر فتح الملف التنفيذي. أُلغيت العملية", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        InLanguage in(c.lang, false);
        const std::string message = StartUpMessage(dir.file("cut"), in.tempDirectory);
        EXPECT_EQ(message.rfind(std::string(c.message) + " (", 0), 0u) << message;
        EXPECT_NE(message.find(wxGetTranslation("the recording in this player is cut short").utf8_string()),
                  std::string::npos)
            << message;
        if (*c.reason) EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

// A box of right-to-left words around a file name and a reason keeps its parentheses around
// them and the name in its own order where the toolkit draws it; a name starting with "/" had
// its slash carried to the far end.
TEST(Languages, RightToLeftBoxesKeepNamesInTheirParentheses) {
    testsupport::TempDir dir;
    WriteCutShortPlayer(dir.file("cut"));
    const wxString name = wxString::FromUTF8(dir.file("cut"));
    for (const char* lang : {"ar_EG.UTF-8", "he_IL.UTF-8"}) {
        SCOPED_TRACE(lang);
        InLanguage in(lang, true);
        const wxString message = wxString::FromUTF8(StartUpMessage(dir.file("cut"), in.tempDirectory));
        const int open = message.Find('('), close = message.Find(')', true), at = message.Find(name);
        ASSERT_TRUE(open != wxNOT_FOUND && close != wxNOT_FOUND && at != wxNOT_FOUND) << message.utf8_string();
        const int nameEnd = at + static_cast<int>(name.length()) - 1;
        const wxString why = wxGetTranslation("the recording in this player is cut short");
        const int reason = message.Find(why), reasonEnd = reason + static_cast<int>(why.length()) - 1;
        ASSERT_NE(reason, wxNOT_FOUND) << message.utf8_string();

        const DrawnText drawn(message);
        // Read right to left: "(" at the right, ")" at the left, all of the name and the reason
        // between them, the name itself left to right.
        EXPECT_LT(drawn.At(at), drawn.At(nameEnd)) << message.utf8_string();
        for (int i : {at, nameEnd, reason, reasonEnd}) {
            EXPECT_LT(drawn.At(close), drawn.At(i)) << i;
            EXPECT_LT(drawn.At(i), drawn.At(open)) << i;
        }
    }
}

// An export's summary puts file names and camera names into translated lines: read right to
// left, each still reads in its own order, its leading "/" in front of it.
TEST(Languages, RightToLeftExportSummaryKeepsFileNamesInOrder) {
    for (const char* lang : {"ar_EG.UTF-8", "he_IL.UTF-8"}) {
        SCOPED_TRACE(lang);
        InLanguage in(lang, true);
        ExportOutcome o(3, 0);
        o.AddCamera(0, "Gate", 1);
        o.AddCamera(1, "Yard", 1);
        o.Writing(0, "/out/x - Gate.avi");
        o.Writing(1, "/out/x - Yard.avi");
        o.VideoPassed(0);
        o.VideoPassed(1);
        o.FileFailed(1, ExportProblem::WRITE, ENOSPC);
        const wxString summary = o.Summary();
        wxString failed;
        for (const wxString& line : wxSplit(summary, '\n', '\0'))
            if (line.Contains("Yard.avi")) failed = line;
        const int path = failed.Find("/out/x - Yard.avi"), name = failed.Find("Yard");
        ASSERT_TRUE(path != wxNOT_FOUND && name != wxNOT_FOUND) << summary.utf8_string();

        const DrawnText drawn(failed);
        EXPECT_LT(drawn.At(path), drawn.At(path + 1)) << failed.utf8_string();
        EXPECT_LT(drawn.At(path + 1), drawn.At(path + 16)) << failed.utf8_string();
        EXPECT_LT(drawn.At(name), drawn.At(name + 3)) << failed.utf8_string();
    }
}

// A message as the catalog of a language words it, its placeholders filled in order.
wxString FromCatalog(const std::string& folder, const std::string& msgid, const std::vector<wxString>& values) {
    wxString text = wxString::FromUTF8(CatalogText(folder, msgid));
    EXPECT_FALSE(text.empty()) << folder << ": " << msgid;
    for (const wxString& value : values) {
        const size_t at = text.find("%s");
        if (at == wxString::npos) break;
        text.replace(at, 2, value);
    }
    return text;
}

// The text without the marks that keep names and numbers in their order when it reads right to left.
std::string WithoutIsolates(const std::string& utf8) {
    wxString text = wxString::FromUTF8(utf8);
    for (wxUniChar c : {0x2066, 0x2067, 0x2068, 0x2069}) text.Replace(wxString(c), "");
    return text.utf8_string();
}

// A recording with a stream map and no packet, as a recorder writes one for a span it has no
// pictures of: the first bytes of a recording, up to its first packet.
std::string WriteEmptyRecording(const testsupport::TempDir& dir) {
    const std::string full = MakeRecording(dir, "full.ps", "--quiet --video 0:mpeg4:176x144");
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(full);
    size_t at = 4;
    while (at + 4 <= bytes.size() && !(bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] >= 0xC0))
        ++at;
    EXPECT_LT(at, bytes.size());
    const std::string path = dir.file("nothing.ps");
    EXPECT_TRUE(testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + at)));
    return path;
}

void Command(MainFrame* frame, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->GetEventHandler()->ProcessEvent(event);
}

// What is said when a file given as a recording cannot be shown is in the user's language
// throughout, not a translated reason inside English words.
TEST(Languages, FailuresOfARecordingAreSaidInTheLanguage) {
    testsupport::TempDir dir;
    const std::string text = dir.file("text.ps");
    ASSERT_TRUE(testsupport::WriteFileBytes(text, std::vector<uint8_t>(40, 'x')));
    const std::string empty = WriteEmptyRecording(dir);
    // More entries than the reader keeps of its index in memory.
    const std::string indexed =
        MakeRecording(dir, "indexed.ps", "--quiet --gop 12 --video 0:mpeg4:176x144 --video 1:h264:176x144 --duration 60");
    const std::vector<uint8_t> psi = testsupport::ReadFileBytes(indexed + "i");
    const std::vector<uint8_t> ps = testsupport::ReadFileBytes(indexed);
    ASSERT_FALSE(empty.empty() || indexed.empty() || psi.empty());
    // The index changed under the player in the languages of the walk; the rest in all.
    const std::vector<std::string> indexLanguages = {"ar", "de", "fi", "ja", "ru", "he"};

    for (const ToolkitTexts& t : kToolkitTexts) {
        SCOPED_TRACE(t.lang);
        InLanguage in(t.lang, false);
        MainFrame* frame = new MainFrame("Clipora");
        {
            LogCapture log;
            frame->OpenFile(wxString::FromUTF8(text));
            EXPECT_EQ(WithoutIsolates(log.text),
                      FromCatalog(t.folder, "open %s: %s",
                                  {text, FromCatalog(t.folder, "%s (error %s)", {FromCatalog(t.folder, "not a recording", {}), "-1"})})
                              .utf8_string() + "\n");
        }
        {
            LogCapture log;
            frame->OpenFile(wxString::FromUTF8(empty));
            EXPECT_EQ(WithoutIsolates(log.text),
                      FromCatalog(t.folder, "Nothing to play in %s: it holds no pictures and no sound.", {empty}).utf8_string() +
                          "\n");
        }
        if (std::find(indexLanguages.begin(), indexLanguages.end(), t.folder) != indexLanguages.end()) {
            ASSERT_TRUE(testsupport::WriteFileBytes(indexed + "i", psi));
            frame->OpenFile(wxString::FromUTF8(indexed));
            auto* panel = dynamic_cast<VideoPanel*>(frame->GetView()->GetWindow());
            ASSERT_TRUE(panel && panel->GetPsFile().IsIndexed());
            panel->GoToFrame(2 * 1300);
            LogCapture log;
            ASSERT_TRUE(testsupport::WriteFileBytes(indexed + "i", {}));
            Command(frame, ID_GO_TO_BEGIN);
            const wxString why = FromCatalog(t.folder, "the index was changed or cut short while the recording was open", {});
            EXPECT_EQ(WithoutIsolates(log.text),
                      FromCatalog(t.folder, "Read index %s: %s", {indexed + "i", FromCatalog(t.folder, "%s (error %s)", {why, "-4"})})
                              .utf8_string() + "\n");

            // The recording cut short while it is open: a packet past the cut cannot be read.
            ASSERT_TRUE(testsupport::WriteFileBytes(indexed + "i", psi));
            ASSERT_TRUE(testsupport::WriteFileBytes(indexed, ps));
            frame->OpenFile(wxString::FromUTF8(indexed));
            ASSERT_TRUE(testsupport::WriteFileBytes(indexed, std::vector<uint8_t>(ps.begin(), ps.begin() + ps.size() / 2)));
            LogCapture cut;
            panel->GoToFrame(2 * 1400);
            // The channel and the packet's number are the reader's; the words around them the language's.
            std::string pattern = CatalogText(t.folder, "Read channel[%u] num[%u]: %s");
            ASSERT_NE(pattern, "");
            pattern.replace(pattern.find("%s"), 2,
                            FromCatalog(t.folder, "%s (error %s)",
                                        {FromCatalog(t.folder, "the recording was changed or cut short while it was open", {}), "-4"})
                                .utf8_string());
            for (const char* special : {"(", ")", "[", "]", "."}) {
                for (size_t at = pattern.find(special); at != std::string::npos; at = pattern.find(special, at + 2))
                    pattern.insert(at, "\\");
            }
            for (size_t at = pattern.find("%u"); at != std::string::npos; at = pattern.find("%u")) pattern.replace(at, 2, "[0-9]+");
            pattern += "\n";
            EXPECT_TRUE(std::regex_match(WithoutIsolates(cut.text), std::regex(pattern))) << cut.text << " / " << pattern;
            ASSERT_TRUE(testsupport::WriteFileBytes(indexed, ps));
        }
        frame->Destroy();
        wxYield();
    }
}

// Notes what the Open dialog offers and what a question box asks, answering for the user.
class DialogReader : public wxModalDialogHook {
public:
    wxString wildcard, question;

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
            wildcard = files->GetWildcard();
            return wxID_CANCEL;
        }
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            question = box->GetMessage();
            return wxID_NO;
        }
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

// One pane with a grey picture, for a snapshot to be saved.
class OnePicture : public SnapshotPanes {
public:
    int GetPaneCount() const override { return 1; }
    int GetPaneChannel(int) const override { return 0; }
    bool PaneHasPicture(int) const override { return true; }
    wxRect GetPaneSourceRect(int) override { return wxRect(0, 0, 64, 48); }
    float GetPaneAspectRatio(int) override { return 4.0f / 3.0f; }
    void GetContentAspect(int* x, int* y) override { *x = 4, *y = 3; }
    const Layout& GetLayout() const override { return m_layout; }
    wxBitmap RenderPaneToBitmap(int, int width, int height) override {
        wxImage image(width, height);
        image.SetRGB(wxRect(0, 0, width, height), 128, 128, 128);
        return wxBitmap(image);
    }
    int64_t GetLastDecodedTime() const override { return 0; }

private:
    Layout m_layout = GetPredefinedLayout(1, false);
};

// The file dialogs name the types they offer as the language names them: "PS" and "JPEG" with a
// translated "Files" beside them read "PS Dateien" in German and put "PS" first in Arabic.
TEST(Languages, FileDialogsNameTheirTypesInTheLanguage) {
    for (const ToolkitTexts& t : kToolkitTexts) {
        SCOPED_TRACE(t.lang);
        InLanguage in(t.lang, false);
        FakePlaybackView* view = nullptr;
        OnePicture picture;
        MainFrame* frame = new MainFrame("Clipora", [&view, &picture](wxWindow* parent, VideoPanelHost*) {
            view = new FakePlaybackView(parent);
            view->snapshotPanes = &picture;
            return std::unique_ptr<PlaybackView>(view);
        });
        DialogReader dialogs;
        dialogs.Register();
        Command(frame, ID_OPEN);
        EXPECT_EQ(dialogs.wildcard, FromCatalog(t.folder, "PS Files", {}) + " (*.PS;*.ps)|*.PS;*.ps");
        Command(frame, ID_SAVE_IMAGE);
        EXPECT_EQ(dialogs.wildcard, FromCatalog(t.folder, "JPEG Files", {}) + " (*.jpg)|*.jpg|" +
                                        FromCatalog(t.folder, "All Files", {}) + " (*.*)|*.*");
        dialogs.Unregister();
        frame->Destroy();
        wxYield();
    }
}

// Messages that read right to left keep each file name, ending and number in its own order, and
// read from the right though they start with a name: a name's leading "/" or "." came out at its
// far end, a date in it backwards, and a box starting with a quoted name read left to right.
TEST(Languages, RightToLeftMessagesKeepNamesInOrder) {
    testsupport::TempDir dir;
    const std::string dated = dir.file("2013-07-11 Gate.ps");
    ASSERT_TRUE(testsupport::WriteFileBytes(dated, {1}));
    for (const char* lang : {"ar_EG.UTF-8", "he_IL.UTF-8"}) {
        SCOPED_TRACE(lang);
        InLanguage in(lang, true);
        struct Row {
            const char* what;
            wxString message;
            std::vector<wxString> names;  // each to read left to right where it stands
            bool startsWithName = false;  // and still the message reads from the right
        };
        std::vector<Row> rows;
        rows.push_back({"sound settings unreadable",
                        SoundUnavailableText("Unanticipated host error",
                                             {"_toplevel_:4:0:Unexpected char",
                                              "/home/u/.asoundrc may be old or corrupted: consider to remove or fix it"}),
                        {"/home/u/.asoundrc", "Unexpected char"}});
        {
            MainFrame* frame = new MainFrame("Clipora");
            LogCapture log;
            frame->OpenFile(dir.file("2013-07-11.ps"));
            rows.push_back({"not opened", wxString::FromUTF8(log.text).BeforeLast('\n'),
                            {dir.file("2013-07-11.ps"), "-2"}});
            frame->Destroy();
            wxYield();
        }
        MainFrame* frame = new MainFrame("Clipora", [](wxWindow* parent, VideoPanelHost*) {
            return std::unique_ptr<PlaybackView>(new FakePlaybackView(parent));
        });
        {
            LogCapture log;
            frame->SaveAs(dir.file("2013-07-11.txt"), 0);
            rows.push_back({"wrong ending", wxString::FromUTF8(log.text).BeforeLast('\n'), {"2013-07-11.txt", ".avi"}});
        }
        {
            LogCapture log;
            frame->SaveAs(dir.file(".avi"), 0);
            rows.push_back({"no name", wxString::FromUTF8(log.text).BeforeLast('\n'), {".avi"}});
        }
        {
            DialogReader dialogs;
            dialogs.Register();
            frame->SaveAs(wxString::FromUTF8(dir.file("2013-07-11 Gate")), 2);
            dialogs.Unregister();
            rows.push_back({"replace", dialogs.question, {"2013-07-11 Gate.ps"}, true});
        }
        frame->Destroy();
        wxYield();
        {
            ExportOutcome cancelled(20, 0);
            cancelled.AddCamera(0, "Gate", 20);
            cancelled.Writing(0, "/out/2013-07-11 Gate.avi");
            for (int i = 0; i < 5; ++i) cancelled.VideoPassed(0);
            cancelled.PassEnded(ExportOutcome::CANCELLED, 5);
            rows.push_back({"export cancelled", cancelled.Summary(), {"/out/2013-07-11 Gate.avi"}, true});
        }

        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            ASSERT_FALSE(row.message.empty());
            const DrawnText drawn(row.message);
            for (const wxString& name : row.names) {
                const int at = row.message.Find(name);
                ASSERT_NE(at, wxNOT_FOUND) << name.utf8_string() << " in " << row.message.utf8_string();
                const int last = at + static_cast<int>(name.length()) - 1;
                EXPECT_LT(drawn.At(at), drawn.At(last)) << name.utf8_string() << " in " << row.message.utf8_string();
            }
            if (row.startsWithName) {
                // The words after the name stand left of it.
                const int after = row.message.Find(row.names[0]) + static_cast<int>(row.names[0].length()) + 3;
                EXPECT_LT(drawn.At(after), drawn.At(row.message.Find(row.names[0]))) << row.message.utf8_string();
            }
        }
    }
}

TEST(Languages, OthersStayEnglish) {
    // A language without a catalog stays English and says so in the verbose log; US English
    // needs no catalog and says nothing.
    Started s = StartIn("uk_UA.UTF-8", false);
    // Beside /usr/bin/clipora there is no D3DX: the one unpacked from the archive is loaded.
    EXPECT_TRUE(s.direct3DOffered);
    EXPECT_EQ(s.file + "|" + s.open + "|" + s.timelapse[1] + "|" + s.timelapse[3],
              "File|Open...\tCtrl+O|1 second|5 seconds");
    EXPECT_NE(s.log.find("Unsupported locale - using English"), std::string::npos) << s.log;
    EXPECT_EQ(s.watermarkButtons, "");
    s = StartIn("en_US.UTF-8", false);
    EXPECT_EQ(s.file + "|" + s.timelapse[2], "File|2 seconds");
    EXPECT_EQ(s.log.find("Unsupported locale"), std::string::npos) << s.log;
}

}  // namespace
