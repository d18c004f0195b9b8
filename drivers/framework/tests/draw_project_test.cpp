// Read-method list layouts and the project-folder and side-file helper.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "drivers/framework/driver.h"
#include "drivers/framework/testkit/kit.h"

namespace fs = std::filesystem;

namespace {

using vl::testkit::Method;
using vl::testkit::RecordingDraw;

SCAN_METHOD_STRUCT Row(int dataType = DATA_TYPE_WORD) {
    return Method().Station(7).Type("RD").Start(100).Buffer(5).Size(12).Data(dataType).m;
}

TEST(Draw, ColumnLayoutVariants) {
    RecordingDraw draw;  // unit 9, height 16
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
    layout.titleLastShift = 4;
    const char* captions[] = {"Station,", "read type,", "start address,", "buf address,", "read size(X)"};
    drv::DrawCaptionRow(draw.Context(), 0, 0, captions, layout);
    ASSERT_EQ(draw.Calls().size(), 5u);
    EXPECT_EQ(draw.Calls()[3].rect.right, (15 + 15 + 12 + 14) * 9);
    EXPECT_EQ(draw.Calls()[4].rect.left, (15 + 15 + 12 + 14 + 4) * 9);  // shifted caption
    EXPECT_EQ(draw.Calls()[4].format, VL_DT_LEFT);

    // A DWORD row starts 6 units right; the last cell runs from 2 to w4 units.
    RecordingDraw row;
    drv::ColumnLayout dword = drv::ColumnLayout::Widths(12, 12, 17, 12, 40);
    dword.dwordRowShift = 6;
    dword.lastCellStart = 2;
    dword.lastCellEnd = 40;
    SCAN_METHOD_STRUCT m = Row(DATA_TYPE_DWORD);
    drv::DrawMethodRow(row.Context(), 0, 0, &m, dword);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[0].rect.left, 6 * 9);
    EXPECT_EQ(row.Calls()[0].text, "7");
    EXPECT_EQ(row.Calls()[2].text, "100");
    EXPECT_EQ(row.Calls()[4].rect.left, (6 + 53 + 2) * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, (6 + 53 + 40) * 9);
    EXPECT_EQ(row.Calls()[4].text, " 12");
}

TEST(Draw, OneLineLayoutAndOlderUnit) {
    RecordingDraw draw;
    SCAN_METHOD_STRUCT m = Row();
    m.hexFlags[1] = 1;
    m.startAddress = 0xAB;
    drv::OneLineLayout layout;
    layout.positions[3] = -1;  // a cell the driver leaves out
    drv::DrawOneLineTitle(draw.Context(), 3, 4, "Station, Type, Address, Size(X)");
    drv::DrawOneLineRow(draw.Context(), 3, 4, &m, layout);
    ASSERT_EQ(draw.Calls().size(), 5u);
    EXPECT_EQ(draw.Calls()[0].kind, RecordingDraw::Call::TextOut);
    EXPECT_EQ(draw.Calls()[1].text, "  7");
    EXPECT_EQ(draw.Calls()[2].x, 3 + 10 * 9);
    EXPECT_EQ(draw.Calls()[3].text, " ABh");
    EXPECT_EQ(draw.Calls()[4].x, 3 + 40 * 9);

    EXPECT_EQ(drv::CharacterUnit(draw.Context(), drv::UnitRule::AveWidthPlusLeading), 7 + 2);
    EXPECT_EQ(drv::CharacterUnit(nullptr), 0);
    drv::DrawMethodRow(nullptr, 0, 0, &m, drv::ColumnLayout::Standard());  // no context: nothing
    VL_RECT r{0, 0, 10, 10};
    EXPECT_EQ(DrawTextInRect(nullptr, "x", 0, &r, VL_DT_CENTER), 0);
    RecordingDraw whole;
    DrawTextInRect(whole.Context(), "whole text", 0, &r, VL_DT_CENTER);  // the length is not used
    ASSERT_EQ(whole.Calls().size(), 1u);
    EXPECT_EQ(whole.Calls()[0].text, "whole text");
}

TEST(Draw, OldFrameworkRowCountsInAverageCharacterWidth) {
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    metrics.aveCharWidth = 5;  // a unit of 5 + 2 = 7, where half the height would give 9
    RecordingDraw draw(metrics);
    SCAN_METHOD_STRUCT m = Row();
    m.hexFlags[1] = 1;
    m.startAddress = 0x1F;
    drv::DrawMethodRow(draw.Context(), 10, 20, &m, drv::ColumnLayout::OldFrameworkRow());
    ASSERT_EQ(draw.Calls().size(), 5u);
    EXPECT_EQ(draw.Calls()[0].rect.right, 10 + 12 * 7);
    EXPECT_EQ(draw.Calls()[2].text, " 1Fh");
    EXPECT_EQ(draw.Calls()[3].rect.right, 10 + (12 + 15 + 12 + 12) * 7);
    EXPECT_EQ(draw.Calls()[4].rect.left, 10 + (12 + 15 + 12 + 12 + 4) * 7);
    EXPECT_EQ(draw.Calls()[4].rect.right, 10 + (12 + 15 + 12 + 12 + 4 + 50) * 7);
    EXPECT_EQ(draw.Calls()[4].format, VL_DT_LEFT);
    EXPECT_EQ(draw.Calls()[0].rect.bottom - draw.Calls()[0].rect.top, 16);
}

TEST(Draw, TextOfARowIsBoundedByItsRecord) {
    RecordingDraw draw;
    SCAN_METHOD_STRUCT m = Row();
    std::memset(m.typeText, 'T', sizeof m.typeText);  // no terminator in the record
    std::memset(m.stationText, 'S', sizeof m.stationText);
    drv::DrawMethodRow(draw.Context(), 0, 0, &m, drv::ColumnLayout::Standard());
    EXPECT_EQ(draw.Calls()[0].text, std::string(sizeof m.stationText, 'S'));
    EXPECT_EQ(draw.Calls()[1].text, std::string(sizeof m.typeText, 'T'));
}

TEST(ProjectFiles, FolderFoundOnceAndSideFilesIgnoreLetterCase) {
    std::string base = (fs::temp_directory_path() / ("vl-proj-" + std::to_string(getpid()))).string();
    fs::create_directories(base + "/NandFlash/Drovanique/Project/scan");
    { std::FILE* f = std::fopen((base + "/NandFlash/Drovanique/Project/scan/CMD_0007.txt").c_str(), "w"); std::fclose(f); }
    setenv("VANTORELISK_BASE", base.c_str(), 1);

    // Every port asks at once; all get the one answer.
    std::vector<std::thread> ports;
    std::vector<std::string> seen(8);
    for (int i = 0; i < 8; ++i) ports.emplace_back([&seen, i] { seen[i] = drv::ProjectFolder(); });
    for (auto& t : ports) t.join();
    for (const std::string& s : seen) EXPECT_EQ(s, "\\NandFlash\\Drovanique\\Project");

    EXPECT_EQ(drv::ProjectFilePath("SCAN\\CMD_%04d.TXT", 7), base + "/NandFlash/Drovanique/Project/scan/CMD_0007.txt");
    // A file not there yet goes under the existing folder's spelling.
    EXPECT_EQ(drv::ProjectFilePath("SCAN\\comm%03d.ini", 12), base + "/NandFlash/Drovanique/Project/scan/comm012.ini");
    // Failure texts name the panel path, as the operator and the file's writer know it.
    EXPECT_EQ(drv::ProjectPanelPathFor(drv::ProjectFolderRule::StorageRoots, "SCAN\\comm%03d.ini", 12),
              "\\NandFlash\\Drovanique\\Project\\SCAN\\comm012.ini");

    // The older registry-based builds: no "Directory" value, no "\NandFlash\..." probe needed.
    EXPECT_EQ(drv::ProjectFolder(drv::ProjectFolderRule::Registry), "\\Flash Disk\\Drovanique\\Project");
    EXPECT_EQ(drv::ProjectFolder(drv::ProjectFolderRule::RegistryProbedTwoLevel), "\\NandFlash\\Drovanique\\Project");

    // Asked once: a later change of the base is not seen.
    setenv("VANTORELISK_BASE", "/nonexistent", 1);
    EXPECT_EQ(drv::ProjectFolder(), "\\NandFlash\\Drovanique\\Project");
    unsetenv("VANTORELISK_BASE");
    std::error_code ec;
    fs::remove_all(base, ec);
}

}  // namespace
