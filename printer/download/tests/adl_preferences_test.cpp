/*
 * Checks the preferences of the automatic download: choosing command, loader, firmware and SLF
 * files, picking ports, leaving the window, and the text lines that sum up the choices. The tests
 * use real files in a temporary folder, but what a container holds comes from FakeContainers,
 * looked up by file name. Most calls change the fixture's prefs directly and return boxes, log
 * lines or control states, so both sides are compared.
 */
#include "printer/download/adl_preferences.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_folder.h"

namespace zav::printer::download {
namespace {

using Bytes = std::vector<std::uint8_t>;

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// Containers by file name, as the tests want them read.
struct FakeContainers {
  std::map<std::string, ContainerRead> reads;
  // The reader refers to this object, so it must not outlive it, and containers added to reads
  // later are still found. A name that is not listed gives a default ContainerRead.
  ContainerReader Reader() {
    return [this](const std::filesystem::path& path) {
      const auto it = reads.find(path.filename().string());
      return it == reads.end() ? ContainerRead{} : it->second;
    };
  }
};

// Model 2 gets the type text "RTYPE" and other models "NTYPE". The default SLF mode of 255 lies
// outside the modes 1 to 6 that the SLF tests set.
ContainerRead Container(int model, std::string version, bool loaded = true, int slf_mode = 255) {
  ContainerRead read;
  read.loaded = loaded;
  read.info.model = model;
  read.info.version_text = std::move(version);
  read.info.type_text = model == 2 ? "RTYPE" : "NTYPE";
  read.info.slf_mode = slf_mode;
  return read;
}

class PreferencesTest : public ::testing::Test {
 protected:
  std::filesystem::path Path(const std::string& name) const { return folder.path() / name; }
  platform::testing::TempFolder folder;
  // Must stay below folder: members are initialised in the order they are declared, and this one
  // needs the folder's path.
  AutoDLPrefRecord prefs = DefaultPrefs(folder.path());
  FakeContainers containers;
};

TEST_F(PreferencesTest, CommandFilesOf998BytesAreTakenAnd999Refused) {
  WriteFile(Path("ok.cmd"), Bytes(998, 0x41));
  WriteFile(Path("big.cmd"), Bytes(999, 0x42));
  // Pairs each selection case from 1 to 6 with the field it fills and its index in use_factory.
  // The indices skip 3, so case 4 belongs to use_factory[4].
  const std::pair<FactoryCommand AutoDLPrefRecord::*, std::size_t> targets[] = {
      {&AutoDLPrefRecord::linkara_status_request, 0}, {&AutoDLPrefRecord::linkara_flush, 1},
      {&AutoDLPrefRecord::linkara_flushed_answer, 2}, {&AutoDLPrefRecord::rs232_status_request, 4},
      {&AutoDLPrefRecord::rs232_flush, 5},            {&AutoDLPrefRecord::rs232_flushed_answer, 6}};
  for (int c = 1; c <= 6; ++c) {
    const auto [field, factory_byte] = targets[c - 1];
    SelectionResult result = SelectingPreferences(prefs, c, Path("ok.cmd"), folder.path(), false, false, containers.Reader());
    EXPECT_FALSE(result.outcome.box) << c;
    EXPECT_EQ((prefs.*field).bytes, Bytes(998, 0x41)) << c;
    // 0 means that the user's own bytes replace the factory command.
    EXPECT_EQ(prefs.use_factory[factory_byte], 0) << c;
    EXPECT_EQ(prefs.prefs_changed, 1);
    // Runs after the accepted file on purpose: the refused one must leave the 998 bytes of 0x41 in
    // place.
    result = SelectingPreferences(prefs, c, Path("big.cmd"), folder.path(), false, false, containers.Reader());
    ASSERT_TRUE(result.outcome.box) << c;
    EXPECT_EQ(*result.outcome.box,
              (PrefBox{"Source File Too Large for Target!!! Use Factory Settings!", "AutoDLPreference Help"}));
    EXPECT_EQ((prefs.*field).bytes, Bytes(998, 0x41)) << c;
  }
}

// A missing path stands for a cancelled file dialog. In the full set-up this brings back the 18
// factory bytes and asks for the factory box to be checked again.
TEST_F(PreferencesTest, CancelRestoresTheFactoryFlushAndKeepsUseFactory) {
  prefs.linkara_flush.bytes = {1, 2, 3};
  prefs.use_factory[1] = 0;
  const SelectionResult result = SelectingPreferences(prefs, 2, std::nullopt, folder.path(), false, false, containers.Reader());
  EXPECT_TRUE(result.recheck_factory_box);
  EXPECT_EQ(prefs.linkara_flush.bytes.size(), 18u);
  EXPECT_EQ(prefs.linkara_flush.bytes.front(), 0x02);
  EXPECT_EQ(prefs.use_factory[1], 0);  // kept: the view then shows the bytes
  EXPECT_EQ(ViewSelectionLines(prefs).linkara[1].substr(0, 14), "Flush String: ");
  // The minimal set-up only marks the cancel.
  prefs.linkara_flush.bytes = {1};
  // With the first flag true the bytes are not restored, so the single byte set above must still
  // be there.
  EXPECT_TRUE(SelectingPreferences(prefs, 2, std::nullopt, folder.path(), true, false, containers.Reader()).selection_cancelled);
  EXPECT_EQ(prefs.linkara_flush.bytes, Bytes{1});
}

// A soft loader of 11 bytes is taken and one of 10 is refused, which marks the shortest accepted
// length. After the refusal the name falls back to "No File Selected".
TEST_F(PreferencesTest, SoftLoaderChoiceAndMissingFile) {
  WriteFile(Path("my.sld"), Bytes(11, 1));
  WriteFile(Path("short.sld"), Bytes(10, 1));
  EXPECT_FALSE(SelectingPreferences(prefs, 9, Path("my.sld"), folder.path(), false, false, containers.Reader()).outcome.box);
  EXPECT_EQ(prefs.rs232_soft_loader_name, "my.sld");
  EXPECT_EQ(prefs.use_factory[7], 0);
  const auto result = SelectingPreferences(prefs, 7, Path("short.sld"), folder.path(), false, false, containers.Reader());
  EXPECT_EQ(result.outcome.lines.at(0).text, "Error Reading st200app.sld File");
  EXPECT_EQ(prefs.linkara_soft_loader_name, "No File Selected");
  const auto missing = SelectingPreferences(prefs, 1, Path("none"), folder.path(), false, false, containers.Reader());
  EXPECT_EQ(missing.outcome.lines.at(0).text, "Cannot Open File AutoDLPref.dat!!!");
  EXPECT_EQ(*missing.outcome.box, (PrefBox{"Cannot Open File!!!", "AutoDLPreference Help"}));
}

// The container's model decides which group is filled, not the case that was asked for: case 8
// with a model 2 container ends as case 10, and the Linkara fields are set to "None Selected!".
TEST_F(PreferencesTest, ALinkaraSelectWithAModel2ContainerFillsTheRS232Fields) {
  // The content does not matter to the fake reader, which answers by name.
  WriteFile(Path("R1.vfx"), Bytes(40, 0));
  containers.reads["R1.vfx"] = Container(2, "R2.05");
  const auto result = SelectingPreferences(prefs, 8, Path("R1.vfx"), folder.path(), false, false, containers.Reader());
  EXPECT_FALSE(result.outcome.box);
  EXPECT_EQ(prefs.rs232_firmware_version, "R2.05");
  EXPECT_EQ(prefs.rs232_firmware_name, "R1.vfx");
  EXPECT_EQ(prefs.rs232_firmware_path, Path("R1.vfx").string());
  EXPECT_EQ(prefs.firmware_choice, 5);
  EXPECT_EQ(prefs.firmware_type_text, "RTYPE");
  EXPECT_EQ(prefs.linkara_firmware_version, "None Selected!");
  EXPECT_EQ(prefs.selection_case, 10);
  EXPECT_EQ(prefs.download_type, 2);
  ASSERT_TRUE(result.container && result.container->controls);
  EXPECT_EQ(result.container->linkara_label_hint, "No Version Selected");
}

// The reverse of the test above: case 10 with a model 1 container touches the Linkara fields. The
// empty version text cancels the choice, so firmware_choice goes to 0 and placeholders replace the
// names.
TEST_F(PreferencesTest, AContainerWithoutVersionIsRefused) {
  WriteFile(Path("L.vfx"), Bytes(40, 0));
  containers.reads["L.vfx"] = Container(1, "");
  const auto result = SelectingPreferences(prefs, 10, Path("L.vfx"), folder.path(), false, false, containers.Reader());
  EXPECT_EQ(prefs.firmware_choice, 0);
  EXPECT_EQ(prefs.linkara_firmware_version, "No Firmware Selected");
  EXPECT_EQ(prefs.linkara_firmware_name, "No File Selected");
  EXPECT_EQ(*result.outcome.box, (PrefBox{"Cannot Read Version Number From This File!", "File Read Error!"}));
}

TEST_F(PreferencesTest, ContainerSLFModesSetTheBoxesAndLoadSelection) {
  std::vector<std::uint8_t> header(255, ' ');
  // The first 8 characters are the name and the text up to the "*" is the version, here "TPLNAME1"
  // and "V3.1".
  std::copy_n("TPLNAME1V3.1*", 13, header.begin());
  WriteFile(Path("A.SLF"), header);
  struct Row {
    int mode, load_selection, reload;
    bool slf_chosen;
    GroupBoxes own;
  } rows[] = {{1, 3, 1, true, {true, false, true, false}},  {2, 3, 0, true, {false, false, true, false}},
              {3, 3, 7, false, {false, true, true, true}},  {4, 1, 1, false, {true, false, false, false}},
              {5, 1, 0, false, {false, false, false, false}}};
  for (const Row& row : rows) {
    // Fresh preferences for each mode, or the SLF chosen in one row would still be set in the
    // next.
    prefs = DefaultPrefs(folder.path());
    // 7 is a marker that no mode writes: modes 1 and 4 set 1, modes 2 and 5 set 0, and mode 3
    // leaves the marker, which shows that it does not touch the setting.
    prefs.reload_same_version = 7;
    ContainerInfo info;
    info.model = 2;
    info.slf_mode = row.mode;
    info.first_slf_name = "A.SLF";
    const SLFControls controls = VFXSetupSLFControls(prefs, info, folder.path(), false);
    EXPECT_EQ(prefs.load_selection, row.load_selection) << row.mode;
    EXPECT_EQ(prefs.reload_same_version, row.reload) << row.mode;
    EXPECT_EQ(prefs.slf_chosen != 0, row.slf_chosen) << row.mode;
    EXPECT_EQ(controls.rs232.reload_checked, row.own.reload_checked) << row.mode;
    EXPECT_EQ(controls.rs232.slf_checked, row.own.slf_checked) << row.mode;
    EXPECT_EQ(controls.rs232.slf_enabled, row.own.slf_enabled) << row.mode;
    // Model 2 belongs to RS232, so the other group's SLF box stays enabled even in modes 4 and 5,
    // where the own one is disabled.
    EXPECT_TRUE(controls.linkara.slf_enabled);
    // Mode 3 shows the list because it takes no SLF from the container; the row expects slf_chosen
    // to be unset.
    EXPECT_EQ(controls.show_slf_list, row.mode == 3);
    if (row.slf_chosen) {
      EXPECT_EQ(prefs.slf_file_path, Path("A.SLF").string());
      EXPECT_EQ(prefs.slf_name, "TPLNAME1");
      EXPECT_EQ(prefs.slf_version, "V3.1");
    }
  }
}

TEST_F(PreferencesTest, ApplyRefusesNineSelectedAndTakesEight) {
  // The arguments are the number of items listed, the number selected and a flag. Nine selected is
  // refused at ten listed; eleven listed is refused even with one selected, unless the flag is
  // set.
  EXPECT_TRUE(CheckApplySelection(10, 9, false).refused);
  EXPECT_EQ(*CheckApplySelection(10, 9, false).outcome.box,
            (PrefBox{"Too Many Items Selected! Only 8 Selections Allowed!!!", "AutoDLPreference Help"}));
  EXPECT_FALSE(CheckApplySelection(10, 8, false).refused);
  EXPECT_EQ(CheckApplySelection(11, 1, false).outcome.lines.at(0).text, "Too Many Items in List Box!AutoDLPreference Help");
  EXPECT_FALSE(CheckApplySelection(11, 9, true).refused);
  prefs.found_ports = {1, 3, 5, 7, 0, 0, 0, 0, 0, 0};
  // The selection holds indices into found_ports, not port numbers. Indices 1 and 3 give ports 3
  // and 7, index 5 holds 0 and is dropped, and the result is packed to the front.
  ApplyPortSelection(prefs, {1, 3, 5}, false);
  EXPECT_EQ(prefs.adl_port_list, (std::array<std::uint8_t, 10>{3, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
  prefs.test_all_ports = 1;
  // With test_all_ports set, the selection is ignored and ports 1 to 10 are entered.
  ApplyPortSelection(prefs, {}, false);
  EXPECT_EQ(prefs.adl_port_list, (std::array<std::uint8_t, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(PreferencesTest, PortScanFindsTenListsNineAndCountsHeldPorts) {
  std::vector<int> probed;
  // The probe accepts even ports, and port 3 is passed as already held. A held port counts as
  // found without being probed, since opening it a second time would fail.
  const auto listed = FindAvailCommPorts(prefs, [&](int port) { probed.push_back(port); return port % 2 == 0; }, {3});
  EXPECT_EQ(prefs.found_ports, (std::array<std::uint8_t, 10>{2, 3, 4, 6, 8, 10, 12, 14, 16, 18}));
  EXPECT_EQ(prefs.found_port_names[1], "COM3");
  // The tenth port, 18, is kept in found_ports but left out of the returned list, which therefore
  // ends at COM16.
  EXPECT_EQ(listed.size(), 9u);
  EXPECT_EQ(listed.back(), "COM16");
  EXPECT_EQ(probed.back(), 18);  // stops at the tenth
  EXPECT_EQ(std::count(probed.begin(), probed.end(), 3), 0);
  // A second scan writes over the first result from entry 0, and it reaches as far as port 255.
  FindAvailCommPorts(prefs, [](int port) { return port == 255; }, {});
  EXPECT_EQ(prefs.found_ports[0], 255);
}

// Of the four files, two are listed: b.VFX is marked as not loaded and d.txt is not a container.
// Choosing an entry reads its container again, so the choice can still fail.
TEST_F(PreferencesTest, QuickSelectListsContainersAndTakesAModel0One) {
  for (const char* name : {"a.vfx", "b.VFX", "c.vfx", "d.txt"}) WriteFile(Path(name), Bytes(10, 0));
  containers.reads["a.vfx"] = Container(2, "A1");
  containers.reads["b.VFX"] = Container(1, "B1", false);  // not read completely: left out
  containers.reads["c.vfx"] = Container(0, "C1");
  const auto entries = LoadUpFirmwareListBox(folder.path(), containers.Reader());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "A1 RTYPE");
  EXPECT_EQ(entries[1].file_name, "c.vfx");
  // A model 0 container belongs to no single group, so the download type becomes 0 and the three
  // version texts are emptied.
  const QuickChoice choice = ChooseFirmwareEntry(prefs, entries[1], folder.path(), false, containers.Reader());
  EXPECT_TRUE(choice.loaded);
  EXPECT_EQ(prefs.download_type, 0);
  EXPECT_EQ(prefs.linkara_firmware_version, "");
  EXPECT_EQ(prefs.rs232_firmware_version, "");
  EXPECT_EQ(prefs.parallel_firmware_version, "");
  const QuickChoice rs232 = ChooseFirmwareEntry(prefs, entries[0], folder.path(), false, containers.Reader());
  EXPECT_EQ(prefs.download_type, 2);
  EXPECT_EQ(prefs.rs232_firmware_name, "a.vfx");
  EXPECT_EQ(prefs.linkara_firmware_name, "None Selected!");
  EXPECT_EQ(rs232.version_hint, "A1 RTYPE");
  // An entry made by hand, since the list would not offer this file; the choice must be refused
  // when the container is not fully read.
  const QuickChoice invalid = ChooseFirmwareEntry(prefs, {"B1 NTYPE", "b.VFX"}, folder.path(), false, containers.Reader());
  EXPECT_EQ(*invalid.outcome.box, (PrefBox{"INVALID SLF Selection, Try Again!", "Quick Select Information!"}));
}

// The two readers cut the same header differently. SLFListText skips the first character and takes
// the rest up to the "*"; SLFFileReading takes the first 8 characters as the name and what
// follows, up to the "*", as the version.
TEST_F(PreferencesTest, SLFReadings) {
  std::vector<std::uint8_t> header(255, 0);
  const std::string text = "XNAME-OF-TEMPLATES-19VER2*rest";
  std::copy(text.begin(), text.end(), header.begin());
  EXPECT_EQ(SLFListText(header), "NAME-OF-TEMPLATES-19VER2");
  const SLFHeaderFields fields = SLFFileReading(header);
  EXPECT_EQ(fields.name, "XNAME-OF");
  EXPECT_EQ(fields.version, "-TEMPLATES-19VER2");
  // Without a '*' the text runs to the first zero byte or the header's end.
  std::vector<std::uint8_t> open(255, 'Q');
  // 255 characters less the skipped first one.
  EXPECT_EQ(SLFListText(open).size(), 254u);
}

// A header needs 255 bytes. The file that is one byte short does not just drop out: 3.SLF behind
// it is complete and still not listed.
TEST_F(PreferencesTest, ASLFFileOf254BytesEndsTheListing) {
  std::vector<std::uint8_t> header(255, ' ');
  header[0] = 'A';
  WriteFile(Path("1.slf"), header);
  WriteFile(Path("2.slf"), Bytes(254, 'B'));
  WriteFile(Path("3.SLF"), header);
  const auto entries = LoadUpSLFListBox(folder.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].file_name, "1.slf");
}

// Mode 6 names two SLF files: the second one's header gives its own name and version, and a second
// file that is not there says so as an error.
TEST_F(PreferencesTest, TheSecondSLFOfMode6IsReadOrMissed) {
  std::vector<std::uint8_t> header(255, ' ');
  std::copy_n("TPLNAME1V3.1*", 13, header.begin());
  WriteFile(Path("A.SLF"), header);
  ContainerInfo info;
  info.model = 2;
  info.slf_mode = 6;
  info.slf_count = 2;
  info.slf_names = {"A.SLF", "B.SLF"};
  info.first_slf_name = "A.SLF";
  // B.SLF does not exist yet, so this call must report it, with its full path, at level 2.
  SLFControls controls = VFXSetupSLFControls(prefs, info, folder.path(), false);
  ASSERT_EQ(controls.lines.size(), 1u);
  EXPECT_EQ(controls.lines[0].text, "ERROR!!! Cannot Open Second SLF File:" + Path("B.SLF").string() + " !!!");
  EXPECT_EQ(controls.lines[0].level, 2);
  // Overwrites the first header in place; both texts are 13 characters long, so nothing of the old
  // one remains.
  std::copy_n("SECOND-1V0.9*", 13, header.begin());
  WriteFile(Path("B.SLF"), header);
  controls = VFXSetupSLFControls(prefs, info, folder.path(), false);
  EXPECT_TRUE(controls.lines.empty());
  EXPECT_EQ(controls.second_slf_name, "SECOND-1");
  EXPECT_EQ(controls.second_slf_version, "V0.9");
  // The second file's name goes to the controls only, and prefs keep the first one.
  EXPECT_EQ(prefs.slf_name, "TPLNAME1");
}

TEST_F(PreferencesTest, SetupSLFListBox3ClearsTheOldName) {
  // Longer than the new name, so any character left over from it would show in the check below.
  prefs.slf_name = "A-VERY-LONG-OLD-NAME";
  const std::string hint = SetupSLFListBox3(prefs, {"SHORT", "s.slf"}, folder.path());
  EXPECT_EQ(prefs.slf_name, "SHORT");
  EXPECT_EQ(prefs.slf_version, "");
  EXPECT_EQ(hint, "Using SLF: SHORT ");
  // A list text is split after 19 characters: "NAME-OF-TEMPLATES-1" is the name and "V2" the
  // version. "SHORT" does not reach that far, so its version is empty.
  SetupSLFListBox3(prefs, {"NAME-OF-TEMPLATES-1V2", "t.slf"}, folder.path());
  EXPECT_EQ(prefs.slf_name, "NAME-OF-TEMPLATES-1");
  EXPECT_EQ(prefs.slf_version, "V2");
  EXPECT_EQ(prefs.slf_file_path, Path("t.slf").string());
  EXPECT_EQ(prefs.slf_chosen, 1);
}

TEST_F(PreferencesTest, BackToPriorAsksInOrderAndSavesChanges) {
  prefs.firmware_choice = 0;
  prefs.prefs_changed = 1;
  // Questions and plain notices go into the same list, which lets the test check their order
  // across both kinds.
  std::vector<std::string> asked;
  bool saved = false;
  // The question callback answers false, meaning not OK, so the steps run on to the end and
  // BackToPrior returns true to let the window close.
  BackSteps steps{[&](const PrefBox& box) { asked.push_back(box.text); return false; },
                  [&](const PrefBox& box) { asked.push_back(box.text); }, [](const LogLine&) {},
                  [] { return 3; }, [&] { saved = true; }, [] { return false; }};
  EXPECT_TRUE(BackToPrior(prefs, steps));
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "No Firmware is Selected To Download! Suggest Firmware Before Proceeding!!!",
                       "No Firmware is Selected for RS232 Download!!! Backup and Select Firmware!",
                       "Could Not Open Additional SLF File(s)!!! Use Preferences To Select a Firmware File!",
                       "No Comm Ports have been Applied! Suggest Applying before Proceeding."}));
  // The changes are saved although warnings were shown, because prefs_changed was set.
  EXPECT_TRUE(saved);
  // OK on the first question keeps the window open.
  steps.ask_ok = [](const PrefBox&) { return true; };
  EXPECT_FALSE(BackToPrior(prefs, steps));
}

// Goes through the summary with factory settings first, then with own bytes and other download
// types, as each line depends on use_factory, the type text and the download type.
TEST_F(PreferencesTest, ViewSelectionLines) {
  prefs.firmware_type_text = "RS";
  prefs.rs232_firmware_name = "R.vfx";
  SelectionLines lines = ViewSelectionLines(prefs);
  EXPECT_EQ(lines.rs232[0], "Using Factory ENQ.A");
  EXPECT_EQ(lines.rs232[3], "Soft Loader: st800a.sld");
  EXPECT_EQ(lines.rs232[5], "Firmware File: R.vfx");
  EXPECT_EQ(lines.rs232[6], "Firmware Type: RS");
  EXPECT_EQ(lines.linkara[0], "Using Factory PRNSTAT.NX");
  EXPECT_EQ(lines.show_rs232, true);
  prefs.use_factory[4] = 0;
  // The text stops at the zero byte, so "EQ" is shown and the 'Z' after it is not.
  prefs.rs232_status_request.bytes = {'E', 'Q', 0, 'Z'};
  // Type 1 hides the RS232 group and empties its type line even though "RS" is still stored.
  prefs.download_type = 1;
  lines = ViewSelectionLines(prefs);
  EXPECT_EQ(lines.rs232[0], "Printer Status Request:EQ");
  EXPECT_EQ(lines.rs232[6], "");
  EXPECT_EQ(lines.linkara[6], "");  // 'R' is not a Linkara type
  EXPECT_EQ(lines.show_rs232, false);
  prefs.firmware_type_text = "NX";
  EXPECT_EQ(ViewSelectionLines(prefs).linkara[6], "Firmware Type: NX");
  // Type 3 hides the RS232 group as well.
  prefs.download_type = 3;
  EXPECT_FALSE(ViewSelectionLines(prefs).show_rs232);
}

}  // namespace
}  // namespace zav::printer::download
