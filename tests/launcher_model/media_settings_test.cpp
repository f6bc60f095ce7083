// Media and peripheral settings: the battery save's import and clear with their backups, MSU-1,
// memory cards, multitap, stylus, Transfer Paks, solar setters and the offered switches.
#include <cstring>

#include "launcher/services/memcard_format.h"
#include "sandbox.h"

namespace {

// Fixture whose model has a battery save path inside the sandbox. The folder exists but the save
// does not, so a test that needs a current save writes one first.
class Save : public LauncherSandbox {
 protected:
  void SetUp() override {
    LauncherSandbox::SetUp();
    save_ = path("saves/orvikan_usa.sav");
    std::filesystem::create_directories(path("saves"));
    cfg_ = gba_descriptor();
    // Must follow the line above, which replaces the whole config. The pointer leads into save_, a
    // member, so it stays valid for the length of the test.
    cfg_.save_path = save_.c_str();
    launcher_model_init(m(), nullptr, &cfg_, nullptr);
  }
  RecompLauncherCConfig cfg_{};
  std::string save_;
};

TEST_F(Save, ImportKeepsNumberedBackups) {
  write(save_, "first");
  // The two imports differ in length and content, so a mixed-up backup or a longer old save left
  // behind the new bytes would show.
  const std::string a = write("import_a.sav", std::string(40000, 'a'));
  const std::string b = write("import_b.sav", "bbbb");
  launcher_model_import_sram(m(), a.c_str());
  EXPECT_EQ(read(save_), std::string(40000, 'a'));
  EXPECT_EQ(read(save_ + ".bak"), "first");
  launcher_model_import_sram(m(), b.c_str());
  EXPECT_EQ(read(save_), "bbbb");
  EXPECT_EQ(read(save_ + ".bak"), "first");  // the first backup is never overwritten
  // The second import found .bak taken, so the save it replaced went to the next free name,
  // .bak.1.
  EXPECT_EQ(read(save_ + ".bak.1"), std::string(40000, 'a'));
  // No temporary file may stay beside the save after a successful import.
  EXPECT_FALSE(exists(save_ + ".tmp"));
}

TEST_F(Save, ImportWithoutASaveWritesNoBackup) {
  const std::string a = write("import.sav", "data");
  launcher_model_import_sram(m(), a.c_str());
  EXPECT_EQ(read(save_), "data");
  // With nothing to keep, not even an empty backup may appear, since it would take the .bak name
  // from the first real one.
  EXPECT_FALSE(exists(save_ + ".bak"));
}

TEST_F(Save, ImportRefusesAFileBiggerThanAnySave) {
  write(save_, "precious");
  // 16u << 20 is 16777216 bytes, so this file is a single byte over 16 MiB.
  const std::string huge = write("huge.sav", std::string((16u << 20) + 1, 'h'));
  launcher_model_import_sram(m(), huge.c_str());
  EXPECT_EQ(read(save_), "precious");
}

TEST_F(Save, ImportRefusesTheSaveItselfAndWhatIsNotAFile) {
  write(save_, "precious");
  launcher_model_import_sram(m(), save_.c_str());
  EXPECT_EQ(read(save_), "precious");
  // The refusal comes before the backup step, so no copy is left behind either.
  EXPECT_FALSE(exists(save_ + ".bak"));
  // The same file under another name.
  std::filesystem::create_hard_link(save_, path("alias.sav"));
  // A hard link has a different path but is the same file, so comparing the names would not be
  // enough to spot it.
  launcher_model_import_sram(m(), path("alias.sav").c_str());
  EXPECT_EQ(read(save_), "precious");
  EXPECT_FALSE(exists(save_ + ".bak"));
  std::filesystem::create_directories(path("folder.sav"));
  // A folder, a missing file and an empty path must each leave the save and its backups as they
  // were.
  launcher_model_import_sram(m(), path("folder.sav").c_str());
  launcher_model_import_sram(m(), path("missing.sav").c_str());
  launcher_model_import_sram(m(), "");
  EXPECT_EQ(read(save_), "precious");
  EXPECT_FALSE(exists(save_ + ".bak"));
}

// Whatever is at the save path is kept before it is replaced; when it cannot be kept (here a
// save the user cannot read; root reads every file, so the import runs in a child that has given
// that up) nothing is replaced, and the page says why.
TEST_F(Save, ImportRefusesWhenTheCurrentSaveCannotBeKept) {
  write(save_, "precious");
  // Open to everyone, so the child can create files here and only the unreadable save stands in
  // its way.
  ASSERT_EQ(chmod(path("saves").c_str(), 0777), 0);
  // Giving a file to another user takes root on Linux, so this test stops here when run by an
  // ordinary user.
  ASSERT_EQ(chown(save_.c_str(), 65534, 65534), 0);
  // The owner may write but not read. A plain overwrite would succeed, so only the failed backup
  // can be what stops the import.
  ASSERT_EQ(chmod(save_.c_str(), 0200), 0);
  const std::string a = write("import.sav", "data");
  // The status text is compared inside the child, because what a child process changes in the
  // model does not reach this one. strcmp gives 0 on a match, which is the expected result.
  EXPECT_EQ(as_nobody([&] {
              launcher_model_import_sram(m(), a.c_str());
              return strcmp(m()->status_text, "Import refused: the current save could not be backed up.");
            }),
            0);
  // Gives the owner read access again before the content is compared.
  ASSERT_EQ(chmod(save_.c_str(), 0600), 0);
  EXPECT_EQ(read(save_), "precious");
  EXPECT_FALSE(exists(save_ + ".bak"));
  EXPECT_FALSE(exists(save_ + ".tmp"));
}

TEST_F(Save, ImportRefusesASaveLargerThanTheGamesChip) {
  write(save_, "precious");
  // The limit itself is allowed: 32769 bytes are refused here, and exactly 32768 are accepted
  // below.
  m()->save_size_max = 32768;
  const std::string big = write("big.sav", std::string(32769, 'b'));
  launcher_model_import_sram(m(), big.c_str());
  EXPECT_EQ(read(save_), "precious");
  // The size is checked before the backup, so a refused file uses up no backup name.
  EXPECT_FALSE(exists(save_ + ".bak"));
  EXPECT_STREQ(m()->status_text, "Import refused: the file is larger than this game's save memory (32768 bytes).");
  // A whole chip is taken, and the refusal's note goes.
  const std::string whole = write("whole.sav", std::string(32768, 'w'));
  launcher_model_import_sram(m(), whole.c_str());
  EXPECT_EQ(read(save_), std::string(32768, 'w'));
  // The refused import made no backup, so the original save gets the first name.
  EXPECT_EQ(read(save_ + ".bak"), "precious");
  EXPECT_STREQ(m()->status_text, "");
}

TEST_F(Save, ClearKeepsABackupAndDeletes) {
  write(save_, "progress");
  launcher_model_clear_sram(m());
  EXPECT_FALSE(exists(save_));
  EXPECT_EQ(read(save_ + ".bak"), "progress");
  launcher_model_clear_sram(m());  // nothing left to clear: the first backup stays
  EXPECT_EQ(read(save_ + ".bak"), "progress");
  EXPECT_FALSE(exists(save_ + ".bak.1"));
}

TEST_F(Save, NothingWithoutASavePath) {
  cfg_.save_path = nullptr;
  launcher_model_init(m(), nullptr, &cfg_, nullptr);
  EXPECT_EQ(m()->has_save, 0);
  launcher_model_import_sram(m(), write("x.sav", "x").c_str());
  launcher_model_clear_sram(m());
  // save_ still names the path, but the model no longer knows it, so the import must not create a
  // file there.
  EXPECT_FALSE(exists(save_));
}

// A one-record IPS patch writing "MSU" at offset 4.
std::string ips_patch() {
  std::string p = "PATCH";
  // Three bytes of offset and two of length, high byte first: 00 00 04 is 4 and 00 03 is 3. The
  // explicit count of 5 is needed because the string would otherwise end at its first zero byte.
  p += std::string("\x00\x00\x04\x00\x03", 5);
  p += "MSU";
  p += "EOF";
  return p;
}

TEST_F(Save, Msu1PatchWritesASiblingImage) {
  const std::string image = write("games/title.sfc", "0123456789");
  const std::string patch = write("msu1.ips", ips_patch());
  RecompLauncherCConfig c{};
  c.offers_msu1 = 1;
  c.msu1_patch_path = patch.c_str();
  c.has_rom_crc32 = 1;
  // A checksum the image does not have, which keeps the offer off. The test then raises it by hand
  // to reach the patch step.
  c.rom_crc32 = 0;
  launcher_model_init(m(), nullptr, &c, image.c_str());
  EXPECT_EQ(m()->msu1_offer, 0);  // the CRC did not match
  m()->msu1_offer = 1;
  launcher_model_apply_msu1_patch(m());
  // The new tag goes in front of the extension, so the result sits beside the original and keeps
  // its file type.
  const std::string out = path("games/title.msu1.sfc");
  // The three bytes from offset 4 on, "456", become "MSU"; the rest and the length stay.
  EXPECT_EQ(read(out), "0123MSU789");
  EXPECT_EQ(read(image), "0123456789");
  EXPECT_EQ(m()->msu1_answered, 1);
  // The launcher now starts the patched copy, while the original file stays untouched.
  EXPECT_STREQ(m()->rom_path, out.c_str());
  EXPECT_FALSE(exists(out + ".tmp"));
}

TEST_F(Save, Msu1PatchOfANameWithoutExtensionAndSkip) {
  const std::string image = write("games/title", "0123456789");
  const std::string patch = write("msu1.ips", ips_patch());
  RecompLauncherCConfig c{};
  c.offers_msu1 = 1;
  c.msu1_patch_path = patch.c_str();
  launcher_model_init(m(), nullptr, &c, image.c_str());
  m()->msu1_offer = 1;
  launcher_model_apply_msu1_patch(m());
  // With no extension to go in front of, the tag goes on the end of the name.
  EXPECT_TRUE(exists(path("games/title.msu1")));
  // Puts the question back as if it had not been answered, so that skipping can be checked on the
  // same model.
  m()->msu1_offer = 1;
  m()->msu1_answered = 0;
  launcher_model_skip_msu1_patch(m());
  EXPECT_EQ(m()->msu1_offer, 0);
  EXPECT_EQ(m()->msu1_answered, 1);
}

// ---------------------------------------------------------------------------------------------

class Peripherals : public LauncherSandbox {
 protected:
  void init(RecompLauncherCConfig c, const LauncherSettings* s = nullptr) {
    // The model is given the address of cfg_, not of the parameter, which is gone when this
    // returns. Tests can change their own config and call init() again.
    cfg_ = c;
    launcher_model_init(m(), s, &cfg_, nullptr);
  }
  RecompLauncherCConfig cfg_{};
};

TEST_F(Peripherals, MemoryCardUsage) {
  RecompLauncherCConfig c{};
  c.platform = "PLAYSTATION";
  init(c);
  // Without a reader the card's own directory tells the usage; no card, no blocks.
  EXPECT_EQ(launcher_model_memcard_blocks_used(m(), 0), 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m(), 2), 0);
  const std::string used_card = path("used.mcd");
  ASSERT_EQ(lanternui_memcard_format_file(used_card.c_str()), 0);
  std::string bytes = read(used_card);
  // Directory entries are 128 bytes each and entry 0 is the header, so entry n describes block n -
  // 1. These three mark blocks 0, 2 and 5 as used.
  bytes[1 * 128] = 0x51;
  bytes[3 * 128] = 0x52;
  bytes[6 * 128] = 0x53;
  write(used_card, bytes);
  launcher_model_set_memcard_path(m(), 1, used_card.c_str());
  // The result is a bit mask, not a count: blocks 0, 2 and 5 give 1 + 4 + 32 = 37.
  EXPECT_EQ(launcher_model_memcard_blocks_used(m(), 1), 37);
  const std::string card = path("new.mcd");
  launcher_model_new_memcard(m(), 0, card.c_str());
  ASSERT_TRUE(exists(card));
  EXPECT_EQ(m()->memcard_created[0], 1);
  EXPECT_STREQ(m()->settings.memcard_path[0], card.c_str());
  // A freshly formatted card has no used entries, so its mask is empty.
  EXPECT_EQ(launcher_model_memcard_blocks_used(m(), 0), 0);

  // Stands in for a card reader and reports just block 2, whatever the path. Bit 2 gives the 4
  // expected below, although no file named card1.mcd is written.
  c.inspect_memcard = [](const char*, LauncherMemcardInfo* out) {
    out->ok = 1;
    out->block_used[2] = 1;
    return 1;
  };
  init(c);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m(), 1), 0);  // a reader exists: no sample
  launcher_model_set_memcard_path(m(), 1, "card1.mcd");
  EXPECT_EQ(launcher_model_memcard_blocks_used(m(), 1), 4);
  EXPECT_EQ(m()->memcard_ok[1], 1);
  launcher_model_toggle_memcard(m(), 1);
  EXPECT_EQ(m()->settings.memcard_enabled[1], 0);
}

TEST_F(Peripherals, MultitapMovesTheConfigurationPlayer) {
  RecompLauncherCConfig c{};
  c.platform = "PLAYSTATION";
  c.players = 6;
  init(c);
  EXPECT_EQ(launcher_model_multitap_available(m()), 1);
  // Six players are configured, but only two are shown while the multitap is off.
  EXPECT_EQ(launcher_model_visible_player_count(m()), 2);
  launcher_model_toggle_multitap(m());
  EXPECT_EQ(launcher_model_multitap_enabled(m()), 1);
  // Player 4 exists only with the multitap on. Switching it off must move the selection back to a
  // visible player, or the page would edit a hidden one.
  m()->config_player = 4;
  launcher_model_toggle_multitap(m());
  EXPECT_EQ(m()->config_player, 1);
  EXPECT_EQ(launcher_model_multitap_analog_available(m()), 1);
  launcher_model_toggle_multitap_analog(m());
  EXPECT_EQ(launcher_model_multitap_analog_enabled(m()), 1);
  c.fixed_pad_mode = 2;
  init(c);
  // With a fixed pad mode there is no analog choice left to offer.
  EXPECT_EQ(launcher_model_multitap_analog_available(m()), 0);
  c.platform = "GAME BOY ADVANCE";
  init(c);
  // The platform has no multitap, so the toggle must leave the setting at 0.
  launcher_model_toggle_multitap(m());
  EXPECT_EQ(m()->settings.multitap, 0);
}

TEST_F(Peripherals, StylusAudioDeviceAndSwitches) {
  RecompLauncherCConfig c = gba_descriptor();
  init(c);
  // Nothing is offered in this config, so each toggle in this part must leave its setting at 0.
  launcher_model_toggle_virtual_stylus(m());
  EXPECT_EQ(m()->settings.virtual_stylus, 0);
  EXPECT_EQ(launcher_model_virtual_stylus_enabled(m()), 0);
  launcher_model_toggle_integer_scale(m());
  launcher_model_toggle_hdpack(m());
  launcher_model_toggle_msu1(m());
  launcher_model_toggle_zapper_mouse(m());
  EXPECT_EQ(m()->settings.integer_scale, 0);
  EXPECT_EQ(m()->settings.hdpack_enabled, 0);
  EXPECT_EQ(m()->settings.msu1_enabled, 0);
  EXPECT_EQ(m()->zapper_mouse, 0);

  c.offers_stylus = c.offers_integer_scale = c.offers_hdpack = c.offers_msu1 = c.offers_zapper = 1;
  init(c);
  EXPECT_EQ(launcher_model_virtual_stylus_enabled(m()), 1);  // 0 counts as on
  launcher_model_toggle_virtual_stylus(m());
  // Off has to be stored as -1, because 0 means never set and counts as on. The toggles therefore
  // go 0, -1, 1 and do not return to 0.
  EXPECT_EQ(m()->settings.virtual_stylus, -1);
  launcher_model_toggle_virtual_stylus(m());
  EXPECT_EQ(m()->settings.virtual_stylus, 1);
  launcher_model_toggle_integer_scale(m());
  launcher_model_toggle_hdpack(m());
  launcher_model_toggle_msu1(m());
  launcher_model_toggle_zapper_crosshair(m());
  EXPECT_EQ(m()->settings.integer_scale, 1);
  EXPECT_EQ(m()->settings.hdpack_enabled, 1);
  EXPECT_EQ(m()->settings.msu1_enabled, 1);
  EXPECT_EQ(m()->zapper_crosshair, 1);
  launcher_model_set_hdpack_dir(m(), "/packs");
  // A null folder clears the setting.
  launcher_model_set_msu1_dir(m(), nullptr);
  EXPECT_STREQ(m()->settings.hdpack_dir, "/packs");
  EXPECT_STREQ(m()->settings.msu1_dir, "");

  EXPECT_STREQ(launcher_model_audio_device_label(m()), "(system default)");
  const std::string long_name(200, 'd');
  launcher_model_set_audio_device(m(), long_name.c_str());
  // 200 characters are cut to 127, which leaves one byte of 128 for the closing zero.
  EXPECT_EQ(strlen(launcher_model_audio_device_label(m())), 127u);
  // Null takes the choice back, and the label falls back to the default.
  launcher_model_set_audio_device(m(), nullptr);
  EXPECT_STREQ(launcher_model_audio_device_label(m()), "(system default)");
}

TEST_F(Peripherals, SolarSetters) {
  RecompLauncherCConfig c = gba_descriptor();
  init(c);
  launcher_model_set_solar_zip(m(), "80331");
  EXPECT_STREQ(m()->settings.solar_zip, "");  // no sensor
  c.offers_solar = 1;
  init(c);
  // Spaces and tabs around the value are removed before it is stored.
  launcher_model_set_solar_zip(m(), "  80331\t");
  EXPECT_STREQ(m()->settings.solar_zip, "80331");
  launcher_model_set_solar_zip(m(), "12345678901234567890");
  // 20 digits are cut to the first 15.
  EXPECT_STREQ(m()->settings.solar_zip, "123456789012345");
  launcher_model_set_solar_country(m(), " Deutschland ");
  // Trimmed first and cut to 7 characters after that; in the other order the leading space would
  // take one place and leave "Deutsc".
  EXPECT_STREQ(m()->settings.solar_country, "Deutsch");
  // Values outside the range are moved to its nearest end: 100 becomes 300 and 5000 becomes 1200.
  launcher_model_set_solar_full_sun(m(), 100);
  EXPECT_EQ(m()->settings.solar_full_sun, 300);
  launcher_model_set_solar_full_sun(m(), 5000);
  EXPECT_EQ(m()->settings.solar_full_sun, 1200);
  launcher_model_set_solar_manual_step(m(), 9);
  EXPECT_EQ(m()->settings.solar_manual_step, 8);
  launcher_model_set_solar_source(m(), 5);
  // Source 5 does not exist and ends up as 1.
  EXPECT_EQ(m()->settings.solar_source, 1);
}

TEST_F(Peripherals, TransferPaks) {
  RecompLauncherCConfig c{};
  c.platform = "QUORVANE 64";
  c.players = 2;
  c.inspect_pak = [](const char*, const char* save, LauncherPakInfo* out) {
    // The kind depends on whether a save was passed, so the tests below can tell that choosing a
    // save inspects the pak again.
    out->cart_kind = save ? 2 : 1;
    return 1;
  };
  init(c);
  EXPECT_EQ(launcher_model_pak_ports(m()), 2);
  launcher_model_set_tpak_rom(m(), 2, "x.gb");  // no third port
  EXPECT_STREQ(m()->settings.tpak_rom[2], "");
  launcher_model_set_tpak_rom(m(), 1, "red.gb");
  // Choosing a ROM also switches the pak on.
  EXPECT_EQ(m()->settings.tpak_enabled[1], 1);
  EXPECT_EQ(m()->pak_info[1].cart_kind, 1u);
  launcher_model_set_tpak_save(m(), 1, "red.sav");
  EXPECT_EQ(m()->pak_info[1].cart_kind, 2u);
  // Back to never set. The pak still counts as on because a ROM is chosen for it.
  m()->settings.tpak_enabled[1] = 0;
  EXPECT_EQ(launcher_model_tpak_enabled(m(), 1), 1);  // on through its ROM
  launcher_model_toggle_tpak(m(), 1);
  // Switching off stores -1, since 0 with a ROM in place would still read as on.
  EXPECT_EQ(m()->settings.tpak_enabled[1], -1);
  EXPECT_EQ(launcher_model_tpak_enabled(m(), 1), 0);
  launcher_model_toggle_tpak(m(), 1);
  EXPECT_EQ(m()->settings.tpak_enabled[1], 1);
  launcher_model_clear_tpak(m(), 1);
  EXPECT_STREQ(m()->settings.tpak_rom[1], "");
  // Clearing also drops the inspection result, so the old cartridge's details are not shown for an
  // empty pak.
  EXPECT_EQ(m()->pak_inspected[1], 0);

  c.platform = "PLAYSTATION";
  c.players = 4;
  c.pak_ports = 3;
  init(c);
  // Three ports are configured, but two are usable without the multitap. With it on, the limit is
  // the configured 3 and not the 4 players.
  EXPECT_EQ(launcher_model_pak_ports(m()), 2);  // multitap off
  m()->settings.multitap = 1;
  EXPECT_EQ(launcher_model_pak_ports(m()), 3);
  EXPECT_EQ(launcher_model_pak_ports(nullptr), 0);
}

}  // namespace
