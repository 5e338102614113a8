// The catalogs travel inside the program: under each language it carries, the main window's
// menus come out in that language, from the archive unpacked into the private temporary
// directory; a right-to-left language turns the window round but not the transport strip.
#include <dlfcn.h>
#include <glib-object.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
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
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/generic/logg.h>
#include <wx/modalhook.h>
#include <wx/progdlg.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/timer.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include "FakePlaybackView.h"
#include "CatalogText.h"
#include "InLanguage.h"
#include "GeneratedRecording.h"
#include "LogCapture.h"
#include "ToolbarTools.h"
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
#include "playback/TimeText.h"
#include "playback/VideoPanel.h"
#include "renderer/VideoWindow.h"
#include "recording/AppendedDataHeader.h"
#include "recording/PsFile.h"
#include "support/PumpEvents.h"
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
    const char* fontTitle;     // of the font dialog
};

// The toolkit's own words for each language the program carries, its log box as the example.
const ToolkitTexts kToolkitTexts[] = {
    {"ar_EG.UTF-8", "ar", "خطأ Clipora", "ن&سخ", "اختر خطًا"},
    {"cs_CZ.UTF-8", "cs", "Clipora - chyba", "&Kopírovat", "Vyberte písmo"},
    {"da_DK.UTF-8", "da", "Clipora fejl", "&Kopiér", "Vælg skrifttype"},
    {"de_DE.UTF-8", "de", "Clipora Fehler", "&Kopieren", "Schriftart wählen"},
    {"el_GR.UTF-8", "el", "Clipora Σφάλμα", "&Αντιγραφή", "Επιλέξτε γραμματοσειρά"},
    {"es_ES.UTF-8", "es", "Error de Clipora", "&Copiar", "Elija un tipo de letra"},
    {"fi_FI.UTF-8", "fi", "Clipora-virhe", "K&opioi", "Valitse kirjasinlaji"},
    {"fr_FR.UTF-8", "fr", "Clipora Erreur", "&Copier", "Choisir la police"},
    {"he_IL.UTF-8", "he", "Clipora – שגיאה", "ה&עתקה", "בחירת גופן"},
    {"hu_HU.UTF-8", "hu", "Clipora Hiba", "&Másolás", "Válasszon betűtípust"},
    {"it_IT.UTF-8", "it", "Errore Clipora", "&Copia", "Carattere"},
    {"ja_JP.UTF-8", "ja", "Clipora エラー", "コピー (&C)", "フォントを選んでください"},
    {"ko_KR.UTF-8", "ko", "Clipora 오류", "복사(&C)", "글꼴 선택"},
    {"nb_NO.UTF-8", "nb", "Clipora – feil", "&Kopier", "Velg skrift"},
    {"nl_NL.UTF-8", "nl", "Clipora Fout", "&Kopiëren", "Kies lettertype"},
    {"pl_PL.UTF-8", "pl", "Clipora Błąd", "&Kopiuj", "Wybierz czcionkę"},
    {"pt_BR.UTF-8", "pt_BR", "Clipora – Erro", "&Copiar", "Escolher fonte"},
    {"pt_PT.UTF-8", "pt", "Clipora – Erro", "&Copiar", "Escolher tipo de letra"},
    {"ru_RU.UTF-8", "ru", "Ошибка Clipora", "&Копировать", "Выберите шрифт"},
    {"sv_SE.UTF-8", "sv", "Clipora fel", "K&opiera", "Välj typsnitt"},
    {"tr_TR.UTF-8", "tr", "Clipora hata", "K&opyala", "Yazı türü seçin"},
    {"zh_CN.UTF-8", "zh_CN", "Clipora 错误", "复制(&C)", "选择字体"},
    {"zh_TW.UTF-8", "zh_TW", "Clipora 錯誤", "複製(&C)", "選擇字型"},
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
    const std::string text = CatalogText(folder, msgid);
    EXPECT_FALSE(text.empty()) << folder << ": " << msgid;
    std::vector<std::string> utf8;
    for (const wxString& value : values) utf8.push_back(value.utf8_string());
    return wxString::FromUTF8(FilledIn(text, utf8));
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

// The title the font dialog shows, answering for the user.
class FontDialogReader : public wxModalDialogHook {
public:
    std::string title;

protected:
    int Enter(wxDialog* dialog) override {
        using GetTitle = const char* (*)(void*);
        static const auto getTitle = reinterpret_cast<GetTitle>(dlsym(RTLD_DEFAULT, "gtk_window_get_title"));
        const char* shown = getTitle && dialog->GetHandle() ? getTitle(dialog->GetHandle()) : nullptr;
        title = shown ? shown : "";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// About names the version in the language, and the font dialog is titled in it: the toolkit's
// catalogs of six languages lacked the title.
TEST(Languages, AboutAndFontDialogSpeakTheLanguage) {
    for (const ToolkitTexts& t : kToolkitTexts) {
        SCOPED_TRACE(t.lang);
        InLanguage in(t.lang, false);
        const wxArrayString about = wxSplit(MainFrame::GetAboutText(), '\n', '\0');
        ASSERT_EQ(about.size(), 4u);
        EXPECT_EQ(WithoutIsolates(about[3].utf8_string()),
                  FilledIn(CatalogText(t.folder, "Version %s"), {CliporaPro::GetProductVersion().utf8_string()}));

        MainFrame* frame = new MainFrame("Clipora", [](wxWindow* parent, VideoPanelHost*) {
            return std::unique_ptr<PlaybackView>(new FakePlaybackView(parent));
        });
        FontDialogReader font;
        font.Register();
        Command(frame, ID_FONT);
        font.Unregister();
        EXPECT_EQ(font.title, t.fontTitle);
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

// A pane's time stamp, drawn left to right as the pane draws it, keeps the clock in its order
// and reads its date as the language writes it: Arabic's day, month and year from the right
// (the day stood beside the year), Hebrew's and the others' as they read.
TEST(Languages, PaneTimeStampReadsAsTheLanguageWritesTheDate) {
    const wxDateTime::wxDateTime_t day = 11;
    const int64_t t = wxDateTime(day, wxDateTime::Jul, 2013, 10, 0, 0).GetValue().GetValue();  // TZ=UTC
    const struct {
        const char* lang;
        const char* date;          // as its locale writes it
        int day, month, year;      // where each starts in it
        bool dayRightOfYear;       // reading right to left
    } cases[] = {
        {"ar_EG.UTF-8", "11 يول, 2013", 0, 3, 8, true},
        {"he_IL.UTF-8", "11/07/13", 0, 3, 6, false},
        {"ja_JP.UTF-8", "2013年07月11日", 8, 5, 0, false},
        {"ko_KR.UTF-8", "2013년 07월 11일", 10, 6, 0, false},
        {"zh_CN.UTF-8", "2013年07月11日", 8, 5, 0, false},
        {"zh_TW.UTF-8", "2013年07月11日", 8, 5, 0, false},
        {"de_DE.UTF-8", "11.07.2013", 0, 3, 6, false},
    };
    for (const auto& c : cases) {
        for (bool gmt : {false, true}) {
            SCOPED_TRACE(std::string(c.lang) + (gmt ? " GMT" : " local"));
            InLanguage in(c.lang, false);
            const wxString time = PaneTimeText(t, gmt, false);
            const wxString line = IsolateLeftToRight(time, time);  // as the pane puts it
            const int date = line.Find(wxString::FromUTF8(c.date)), clock = line.Find("10:00:00.000");
            ASSERT_TRUE(date != wxNOT_FOUND && clock != wxNOT_FOUND) << line.utf8_string();
            const DrawnText drawn(line, wxLayout_LeftToRight);
            EXPECT_LT(drawn.At(clock), drawn.At(clock + 3)) << line.utf8_string();
            const double dayAt = drawn.At(date + c.day), monthAt = drawn.At(date + c.month),
                         yearAt = drawn.At(date + c.year);
            if (c.dayRightOfYear) {
                EXPECT_GT(dayAt, monthAt) << line.utf8_string();
                EXPECT_GT(monthAt, yearAt) << line.utf8_string();
            } else {
                // Day and year at the ends, the month between them, as written.
                EXPECT_LT(std::min(dayAt, yearAt), monthAt) << line.utf8_string();
                EXPECT_LT(monthAt, std::max(dayAt, yearAt)) << line.utf8_string();
                EXPECT_EQ(dayAt < yearAt, c.day < c.year) << line.utf8_string();
            }
        }
    }
}

// The languages that read right to left, and one that does not, with their directions.
const std::pair<const char*, bool> kWindowDirections[] = {{"ar_EG.UTF-8", true}, {"he_IL.UTF-8", true},
                                                           {"de_DE.UTF-8", false}};

// The main window with a pane panel that opens nothing.
MainFrame* FrameWithoutRecording() {
    return new MainFrame("Clipora", [](wxWindow* parent, VideoPanelHost*) {
        return std::unique_ptr<PlaybackView>(new FakePlaybackView(parent));
    });
}

// The direction GTK lays a widget out in: 1 left to right, 2 right to left.
int GtkDirection(void* widget) {
    using GetDirection = int (*)(void*);
    static const auto get = reinterpret_cast<GetDirection>(dlsym(RTLD_DEFAULT, "gtk_widget_get_direction"));
    return get && widget ? get(widget) : 0;
}

// Where a menu that is open shows on the screen.
wxRect MenuScreenRect(wxMenu* menu) {
    using GetWindow = void* (*)(void*);
    using GetOrigin = int (*)(void*, int*, int*);
    using GetSize = int (*)(void*);
    static const auto window = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto origin = reinterpret_cast<GetOrigin>(dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
    static const auto width = reinterpret_cast<GetSize>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_width"));
    static const auto height = reinterpret_cast<GetSize>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_height"));
    void* shown = window && menu && menu->m_menu ? window(menu->m_menu) : nullptr;
    if (!shown || !origin || !width || !height) return wxRect();
    int x = 0, y = 0;
    origin(shown, &x, &y);
    return wxRect(x, y, width(menu->m_menu), height(menu->m_menu));
}

// What of a menu and its submenus is not laid out in the direction given (GTK's numbers).
std::string MenuItemsNotIn(wxMenu* menu, int direction) {
    std::string wrong;
    if (GtkDirection(menu->m_menu) != direction) wrong += "menu " + menu->GetTitle().utf8_string() + "; ";
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (!item->IsSeparator() && GtkDirection(item->GetMenuItem()) != direction)
            wrong += item->GetItemLabelText().utf8_string() + "; ";
        if (item->GetSubMenu()) wrong += MenuItemsNotIn(item->GetSubMenu(), direction);
    }
    return wrong;
}

// Arabic and Hebrew turn the whole window round: the layout tools run from the right inside each
// group (only the groups swapped sides), and every menu lays out its items, their marks and
// arrows right to left, its submenus opening to the left.
TEST(Languages, RightToLeftTurnsToolsAndMenusRound) {
    const auto waitFor = [](const std::function<bool()>& done) { return testsupport::PumpUntil(done, 10000); };
    for (const auto& [lang, rightToLeft] : kWindowDirections) {
        SCOPED_TRACE(lang);
        InLanguage in(lang, rightToLeft);
        MainFrame* frame = FrameWithoutRecording();
        frame->SetClientSize(720, 450);
        frame->Show();
        using Present = void (*)(void*);
        const auto present = reinterpret_cast<Present>(dlsym(RTLD_DEFAULT, "gtk_window_present"));
        ASSERT_TRUE(present);
        present(frame->GetHandle());
        wxToolBar* layout = frame->GetLayoutToolBar();
        wxToolBar* wide = frame->GetWidescreenToolBar();
        ASSERT_TRUE(waitFor([&] { return ToolPlace(layout, ID_LAYOUT_BASE + 16).width > 0; }));

        // Each tool after the one before it in the reading direction.
        const std::vector<std::pair<wxToolBar*, std::vector<int>>> groups = {{layout, {1, 4, 6, 7, 8, 9, 10, 13, 16}},
                                                                             {wide, {6, 12}}};
        for (const auto& [bar, counts] : groups) {
            for (size_t i = 1; i < counts.size(); ++i) {
                const int before = ToolPlace(bar, ID_LAYOUT_BASE + counts[i - 1]).x,
                          at = ToolPlace(bar, ID_LAYOUT_BASE + counts[i]).x;
                EXPECT_EQ(at < before, rightToLeft) << counts[i - 1] << " then " << counts[i];
            }
        }

        wxMenuBar* bar = frame->GetMenuBar();
        for (size_t i = 0; i < bar->GetMenuCount(); ++i)
            EXPECT_EQ(MenuItemsNotIn(bar->GetMenu(i), rightToLeft ? 2 : 1), "");

        // Options > Show Timestamps opened from the keyboard, as a user opens it.
        wxMenu* options = bar->GetMenu(1);
        wxMenu* timestamps = options->FindItem(ID_SHOW_TIMESTAMPS)->GetSubMenu();
        std::vector<wxMenu*> opened;
        frame->Bind(wxEVT_MENU_OPEN, [&opened](wxMenuEvent& e) {
            opened.push_back(e.GetMenu());
            e.Skip();
        });
        const int onwards = rightToLeft ? WXK_LEFT : WXK_RIGHT;
        wxUIActionSimulator input;
        input.Char(WXK_F10);
        ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
        input.Char(onwards);
        EXPECT_TRUE(waitFor([&] { return opened.back() == options; }));
        input.Char(WXK_DOWN);
        input.Char(WXK_DOWN);
        input.Char(onwards);
        EXPECT_TRUE(waitFor([&] { return opened.back() == timestamps; }));
        const wxRect parent = MenuScreenRect(options), child = MenuScreenRect(timestamps);
        if (opened.back() == timestamps) {
            ASSERT_FALSE(parent.IsEmpty() || child.IsEmpty());
            EXPECT_EQ(child.GetLeft() + child.width / 2 < parent.GetLeft() + parent.width / 2, rightToLeft)
                << "submenu at " << child.x << ", its menu at " << parent.x;
        }
        for (int i = 0; i < 3; ++i) input.Char(WXK_ESCAPE);
        frame->Destroy();
        wxTheApp->Yield(true);
    }
}

// A widget's place on the screen as GTK has it (left to right whatever the direction), and its size.
wxRect GtkScreenRect(void* widget) {
    using GetWindow = void* (*)(void*);
    using GetOrigin = int (*)(void*, int*, int*);
    struct Allocation {
        int x, y, width, height;
    };
    using GetAllocation = void (*)(void*, Allocation*);
    using HasWindow = int (*)(void*);
    static const auto window = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto origin = reinterpret_cast<GetOrigin>(dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
    static const auto allocation = reinterpret_cast<GetAllocation>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
    static const auto hasWindow = reinterpret_cast<HasWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_has_window"));
    void* shown = window && widget ? window(widget) : nullptr;
    if (!shown || !origin || !allocation || !hasWindow) return wxRect();
    int x = 0, y = 0;
    origin(shown, &x, &y);
    Allocation a{};
    allocation(widget, &a);
    // A widget with a window of its own is placed by that window; others within their parent's.
    if (hasWindow(widget)) return wxRect(x, y, a.width, a.height);
    return wxRect(x + a.x, y + a.y, a.width, a.height);
}

// The watermark results read in the window's direction: right to left, a row's words start at the
// list's right edge (they stood at its left), and the group's label stands inside its frame.
TEST(Languages, WatermarkResultsListReadsInTheWindowsDirection) {
    for (const auto& [lang, rightToLeft] : kWindowDirections) {
        SCOPED_TRACE(lang);
        InLanguage in(lang, rightToLeft);
        MainFrame* frame = FrameWithoutRecording();
        frame->Show();
        WaterMarkDlg* dialog = frame->GetWatermarkDialog();
        auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow("listBox"));
        auto* box = dynamic_cast<wxStaticBox*>(dialog->FindWindow("groupBox"));
        ASSERT_TRUE(list && box);
        list->Append("Gate: 17");
        dialog->Show();
        wxRect rows;
        ASSERT_TRUE(testsupport::PumpUntil([&] { return (rows = GtkScreenRect(list->m_treeview)).width >= 100; }));
        // The row as it reads unselected (the list selects its first row when it takes the focus).
        list->SetSelection(wxNOT_FOUND);
        testsupport::SettleToolkit();

        // The row's words, the only text in the list.
        const wxImage image = testsupport::GrabScreen(rows);
        ASSERT_TRUE(image.IsOk());
        int left = image.GetWidth(), right = -1;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 300) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0);
        if (rightToLeft) {
            EXPECT_GT(left, rows.width / 2) << left << ".." << right << " of " << rows.width;
        } else {
            EXPECT_LT(right, rows.width / 2) << left << ".." << right << " of " << rows.width;
        }

        using FrameLabel = void* (*)(void*);
        const auto frameLabel = reinterpret_cast<FrameLabel>(dlsym(RTLD_DEFAULT, "gtk_frame_get_label_widget"));
        ASSERT_TRUE(frameLabel);
        const wxRect outline = GtkScreenRect(box->GetHandle()), label = GtkScreenRect(frameLabel(box->GetHandle()));
        EXPECT_GE(label.GetLeft(), outline.GetLeft() + 4) << label.x << " in " << outline.x;
        EXPECT_LE(label.GetRight(), outline.GetRight() - 4) << label.GetRight() << " in " << outline.GetRight();
        dialog->Hide();
        frame->Destroy();
        wxTheApp->Yield(true);
    }
}

// The hint of an empty pane is whole and readable in each of the sixteen panes at the window's
// size at start, in every language: not cut, not touching the pane's edges, not shrunk to a few
// pixels' height (Russian, French, Italian, Portuguese and Turkish were cut or shrunk, Dutch
// unreadable, Hungarian touched both edges).
TEST(Languages, EmptyPaneHintIsWholeAndReadableInSixteenPanes) {
    for (const ToolkitTexts& t : kToolkitTexts) {
        if (std::string(t.folder) == "ar" || std::string(t.folder) == "he") continue;  // their panes lie mirrored
        SCOPED_TRACE(t.lang);
        InLanguage in(t.lang, false);
        MainFrame* frame = new MainFrame("Clipora");
        frame->SetClientSize(720, 450);
        frame->Show();
        Command(frame, ID_LAYOUT_BASE + 16);
        auto* panel = dynamic_cast<VideoPanel*>(frame->GetView()->GetWindow());
        ASSERT_TRUE(panel);
        ASSERT_EQ(panel->GetPaneCount(), 16);
        // The hint's dark red as the screen shows it in one pane: the columns and rows it reaches.
        const auto ink = [&](int pane) {
            const wxRect r = panel->GetVideoWindow(pane)->GetScreenRect();
            const wxImage image = testsupport::GrabScreen(r);
            wxRect reached;
            for (int y = 0; image.IsOk() && y < image.GetHeight(); ++y)
                for (int x = 0; x < image.GetWidth(); ++x)
                    if (image.GetRed(x, y) > 100 && image.GetGreen(x, y) < 60 && image.GetBlue(x, y) < 60)
                        reached.Union(wxRect(x, y, 1, 1));
            return std::make_pair(reached, r.GetSize());
        };
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !ink(15).first.IsEmpty(); }));
        testsupport::SettleToolkit();
        for (int pane = 0; pane < 16; ++pane) {
            const auto [reached, size] = ink(pane);
            ASSERT_FALSE(reached.IsEmpty()) << "pane " << pane;
            EXPECT_GE(reached.GetLeft(), 3) << "pane " << pane << " of " << size.x;
            EXPECT_LE(reached.GetRight(), size.x - 4) << "pane " << pane << " of " << size.x;
            EXPECT_GE(reached.GetTop(), 3) << "pane " << pane << " of " << size.y;
            EXPECT_LE(reached.GetBottom(), size.y - 4) << "pane " << pane << " of " << size.y;
            EXPECT_GE(reached.height, 8) << "pane " << pane;
        }
        frame->Destroy();
        wxTheApp->Yield(true);
    }
}

// The first box GTK shows while the program waits in it: its title, its width and the width of
// its title in its font. The box is closed as a click on its close button closes it.
class ShownBox {
public:
    std::string title;
    int width = 0, titleWidth = 0;
    // For a box that shows path: whether its leading "/" and the letter after it share a line.
    std::string path;
    bool pathFound = false, slashWithItsName = false;

    explicit ShownBox(const std::string& shownPath = "") : path(shownPath) {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Look(); });
        m_timer.Start(20);
    }

private:
    void Look() {
        using List = GList* (*)();
        using GetTitle = const char* (*)(void*);
        using GetInt = int (*)(void*);
        using CreateLayout = void* (*)(void*, const char*);
        using PixelSize = void (*)(void*, int*, int*);
        using Close = void (*)(void*);
        using Unref = void (*)(void*);
        static const auto unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "g_object_unref"));
        static const auto list = reinterpret_cast<List>(dlsym(RTLD_DEFAULT, "gtk_window_list_toplevels"));
        static const auto getTitle = reinterpret_cast<GetTitle>(dlsym(RTLD_DEFAULT, "gtk_window_get_title"));
        static const auto visible = reinterpret_cast<GetInt>(dlsym(RTLD_DEFAULT, "gtk_widget_get_visible"));
        static const auto hint = reinterpret_cast<GetInt>(dlsym(RTLD_DEFAULT, "gtk_window_get_type_hint"));
        static const auto allocatedWidth = reinterpret_cast<GetInt>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_width"));
        static const auto layout = reinterpret_cast<CreateLayout>(dlsym(RTLD_DEFAULT, "gtk_widget_create_pango_layout"));
        static const auto pixelSize = reinterpret_cast<PixelSize>(dlsym(RTLD_DEFAULT, "pango_layout_get_pixel_size"));
        static const auto close = reinterpret_cast<Close>(dlsym(RTLD_DEFAULT, "gtk_window_close"));
        if (!list || !getTitle || !visible || !hint || !allocatedWidth || !layout || !pixelSize || !close || !unref)
            return;
        GList* windows = list();
        for (GList* w = windows; w; w = w->next) {
            const char* text = getTitle(w->data);
            // A dialog on the screen, its size given (a width of 1 before that).
            if (!visible(w->data) || hint(w->data) != 1 || !text || allocatedWidth(w->data) <= 1) continue;
            // Read once the window has taken the size it asked the X server for.
            m_timer.Stop();
            testsupport::SettleToolkit();
            title = text;
            width = allocatedWidth(w->data);
            void* measured = layout(w->data, text);
            int height = 0;
            pixelSize(measured, &titleWidth, &height);
            unref(measured);
            if (!path.empty()) FindPath(w->data);
            close(w->data);
            break;
        }
        g_list_free(windows);
    }

    // The label that shows the path, and where the layout puts its slash and the letter after it.
    void FindPath(void* widget) {
        using GetText = const char* (*)(void*);
        using GetLayout = void* (*)(void*);
        using LineOf = void (*)(void*, int, int, int*, int*);
        using Children = GList* (*)(void*);
        static const auto text = reinterpret_cast<GetText>(dlsym(RTLD_DEFAULT, "gtk_label_get_text"));
        static const auto layout = reinterpret_cast<GetLayout>(dlsym(RTLD_DEFAULT, "gtk_label_get_layout"));
        static const auto lineOf = reinterpret_cast<LineOf>(dlsym(RTLD_DEFAULT, "pango_layout_index_to_line_x"));
        static const auto children = reinterpret_cast<Children>(dlsym(RTLD_DEFAULT, "gtk_container_get_children"));
        static const auto labelType = reinterpret_cast<GType (*)()>(dlsym(RTLD_DEFAULT, "gtk_label_get_type"));
        static const auto containerType = reinterpret_cast<GType (*)()>(dlsym(RTLD_DEFAULT, "gtk_container_get_type"));
        using IsA = gboolean (*)(GTypeInstance*, GType);
        static const auto isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
        if (!text || !layout || !lineOf || !children || !labelType || !containerType || !isA) return;
        auto* instance = static_cast<GTypeInstance*>(widget);
        if (isA(instance, labelType())) {
            const std::string shown = text(widget) ? text(widget) : "";
            const size_t at = shown.find(path);
            if (at != std::string::npos) {
                pathFound = true;
                int slashLine = -1, nextLine = -2, x = 0;
                lineOf(layout(widget), static_cast<int>(at), 0, &slashLine, &x);
                lineOf(layout(widget), static_cast<int>(at + 1), 0, &nextLine, &x);
                slashWithItsName = slashLine == nextLine;
            }
        }
        if (!isA(instance, containerType())) return;
        GList* all = children(widget);
        for (GList* c = all; c; c = c->next) FindPath(c->data);
        g_list_free(all);
    }

    wxTimer m_timer;
};

// A box whose few words are narrower than its title is made as wide as the title needs beside
// the title bar's buttons: the authentication verdict titled "HMAC-SHA-256" and a question titled
// with the product's name showed their titles cut ("H…", "quenzSt…a Player").
TEST(Languages, BoxesAreWideEnoughForTheirTitles) {
    const wxString name = wxTheApp->GetAppDisplayName();
    wxTheApp->SetAppDisplayName(CliporaPro::GetProductName());
    for (const char* lang : {"ja_JP.UTF-8", "de_DE.UTF-8", "he_IL.UTF-8"}) {
        SCOPED_TRACE(lang);
        InLanguage in(lang, false);
        MainFrame* frame = FrameWithoutRecording();
        frame->Show();
        const std::vector<std::function<void()>> boxes = {
            [&] { wxMessageBox(_("Authentication succeeded."), "HMAC-SHA-256", wxOK | wxICON_INFORMATION, frame); },
            [&] { wxMessageBox(_("Authentication failed."), "HMAC-SHA-256", wxOK | wxICON_ERROR, frame); },
            [&] {
                wxMessageBox(wxString::Format(_("\"%s\" already exists. Replace it?"), "a.ps"), CliporaPro::GetProductName(),
                             wxYES_NO | wxICON_QUESTION, frame);
            },
            [&] {
                auto* gui = new wxLogGui;
                wxLog* previous = wxLog::SetActiveTarget(gui);
                wxLogError(_("Printing cancelled"));
                wxLog::FlushActive();
                wxLog::SetActiveTarget(previous);
                delete gui;
            },
        };
        for (const auto& show : boxes) {
            ShownBox box;
            show();
            ASSERT_FALSE(box.title.empty());
            SCOPED_TRACE(box.title);
            // Beside the title a title bar holds up to three buttons (close, minimise, maximise).
            EXPECT_GE(box.width, box.titleWidth + 3 * 32) << box.width << " for a title of " << box.titleWidth;
        }
        frame->Destroy();
        wxTheApp->Yield(true);
    }
    wxTheApp->SetAppDisplayName(name);
}

// A long path in a box never wraps right after its leading "/" (the line ended in "(/", the
// path's names on the next).
TEST(Languages, PathsInBoxesKeepTheirLeadingSlash) {
    const std::string path = "/" + std::string(36, 'v') + "/recordings/2013-07-11/Gate.ps";
    for (const auto& [lang, folder] : {std::pair<const char*, const char*>{"de_DE.UTF-8", "de"}, {"ja_JP.UTF-8", "ja"},
                                       {"ru_RU.UTF-8", "ru"}, {"fr_FR.UTF-8", "fr"}}) {
        SCOPED_TRACE(lang);
        InLanguage in(lang, false);
        MainFrame* frame = FrameWithoutRecording();
        frame->Show();
        ShownBox box(path);
        auto* gui = new wxLogGui;
        wxLog* previous = wxLog::SetActiveTarget(gui);
        wxLogError(wxGetTranslation("Cannot open exe file!. Failing (%s: %s)"), path, wxGetTranslation("no such file"));
        wxLog::FlushActive();
        wxLog::SetActiveTarget(previous);
        delete gui;
        EXPECT_TRUE(box.pathFound);
        EXPECT_TRUE(box.slashWithItsName);
        frame->Destroy();
        wxTheApp->Yield(true);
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
