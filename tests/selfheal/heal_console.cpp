/*
 * Joins a bus, a picture unit and the test BIOS into a console the self-heal tests can load with
 * small programs and run. Building a Console resets process-wide runtime state and makes its bus
 * and picture unit the active ones, so tests set registers and hooks after that, and the console
 * built last is the one that runs. A step waits out a halt, forces one interpreted instruction or
 * dispatches at R15, and run_to repeats it. The mod entry point at the end answers from the shared
 * g_mod_hook. The remaining helpers handle temporary folders, environment variables and Python
 * checks of written files.
 */
#include "heal_console.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/core/sched_api.h"
#include "runtime/selfheal/overlay/overlay_internal.h"
#include "runtime/selfheal/self_heal.h"
#include "support/guest_image.h"
#include "support/runtime_reset.h"

// Tests that read files back name the interpreter their build found.
#ifndef HALVERN_PYTHON3
#define HALVERN_PYTHON3 "python3"
#endif

namespace heal_test {

ModHook g_mod_hook;

void reset_runtime() {
  halvern::test::reset_core_state();
  g_runtime_break_pc = 0;
  g_force_interp = 0;
  g_tick_ctx = "gen";
  g_mod_hook = ModHook{};
  halvern::self_heal_reset();
  // self_heal_reset keeps the program identity, so it has to be emptied separately or one test's
  // title would show up in the next one's output.
  halvern::self_heal_set_program_identity(nullptr, nullptr, nullptr);
  // A test that started the overlay loader may have ended early; the next starts without it.
  halvern::overlay_loader_shutdown();
  halvern::overlay_detail::reset_for_tests();
}

Console::Console(std::vector<u8> image)
    : bus(std::make_unique<gba::GbaBus>()),
      ppu(std::make_unique<gba::GbaPpu>()),
      bios(std::make_unique<gba::GbaBios>()),
      rom(std::move(image)) {
  const std::vector<u8> b = halvern::test::load_guest_rom("test_bios");
  // An image of another size is not copied; the failure is recorded and construction goes on, so
  // the test is reported as failed without an exception.
  if (b.size() == gba::GbaBios::kSize) {
    std::memcpy(bios->image.data(), b.data(), b.size());
    bios->loaded = true;
  } else {
    ADD_FAILURE() << "test BIOS image has " << b.size() << " bytes";
  }
  bus->bios = bios.get();
  // The bus keeps a raw pointer into this object's own vector, so rom must not be resized while
  // the console lives. An empty vector leaves the bus without a cartridge.
  if (!rom.empty()) {
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    bus->matrix.configure(rom.data(), rom.size());
  }
  bus->io.ppu = ppu.get();
  bus->io.bus = bus.get();
  reset_runtime();
  halvern::set_active_bus(bus.get());
  halvern::set_active_ppu(ppu.get());
}

// The body runs before the members are freed, so the core never holds a pointer to a destroyed
// bus. It clears the registration whichever console is active.
Console::~Console() {
  halvern::set_active_bus(nullptr);
  halvern::set_active_ppu(nullptr);
  g_force_interp = 0;
  g_mod_hook = ModHook{};
}

void Console::boot_from_reset() {
  // This wipes every register, banked ones included, so a test sets its own values after the call.
  std::memset(&g_cpu, 0, sizeof g_cpu);
  g_cpu.cpsr = 0xD3;
  g_cpu.R[15] = 0;
}

void Console::step() {
  if (bus->io.halted) {
    // The wait moves from one device event to the next and gives up after one frame. With an event
    // 1000 cycles away, 280896 drops to 279896 and the halt flag is looked at again. A distance
    // beyond what is left is cut to it, and that tick is the last.
    u32 budget = kFrameCycles;
    for (;;) {
      u32 d = halvern::next_device_event_distance(*bus, *ppu);
      if (d > budget) d = budget;
      runtime_tick(d);
      if (!bus->io.halted || d == budget) break;
      budget -= d;
    }
  } else if (g_force_interp) {
    runtime_force_interp_step();
  } else {
    runtime_dispatch(g_cpu.R[15]);
  }
}

// R15 is compared before each step, so a target already reached runs nothing, and once more after
// the last step. It is seen only between steps: an address that a dispatch passes on its way goes
// unnoticed.
bool Console::run_to(u32 pc, u64 max_steps) {
  for (u64 i = 0; i < max_steps; ++i) {
    if ((g_cpu.R[15] & ~1u) == pc) return true;
    step();
  }
  return (g_cpu.R[15] & ~1u) == pc;
}

void Console::poke32(u32 address, u32 value) {
  for (u32 i = 0; i < 4; ++i) bus->write8(address + i, static_cast<u8>(value >> (8 * i)));
}

void Console::poke16(u32 address, u16 value) {
  bus->write8(address, static_cast<u8>(value));
  bus->write8(address + 1, static_cast<u8>(value >> 8));
}

void Console::poke_code(u32 address, const std::vector<u32>& words) {
  for (size_t i = 0; i < words.size(); ++i) poke32(address + 4 * static_cast<u32>(i), words[i]);
}

void Console::poke_thumb(u32 address, const std::vector<u16>& halfwords) {
  for (size_t i = 0; i < halfwords.size(); ++i) poke16(address + 2 * static_cast<u32>(i), halfwords[i]);
}

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so it needs a writable string that is kept
  // afterwards.
  std::string tmpl = (std::filesystem::temp_directory_path() / "selfheal_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
}

TempDir::~TempDir() {
  // The overload with an error code is used because a destructor must not throw.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string read_text(const std::string& path) {
  // A file that cannot be opened gives an empty string and no error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string python(const TempDir& dir, const std::string& script, const std::string& file) {
  const std::string path = dir.path("check.py");
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before the interpreter starts.
  std::ofstream(path) << script;
  // Error output is merged in, so a failed assertion in the script appears in the returned text;
  // the exit status is not reported.
  const std::string cmd = std::string(HALVERN_PYTHON3) + " " + path + " " + file + " 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// Every [[extra_func]] as "addr mode note", then the identity comment lines.
const char kTomlCheck[] = R"(import sys, tomllib
text = open(sys.argv[1], 'rb').read()
doc = tomllib.loads(text.decode('utf-8'))
assert set(doc) == {'extra_func'}, doc.keys()
for f in doc['extra_func']:
    assert set(f) == {'addr', 'mode', 'note'}, f
    print('%08X %s %s' % (f['addr'], f['mode'], f['note']))
for line in text.decode('utf-8').splitlines():
    if line.startswith('# game:') or line.startswith('# code:') or line.startswith('# sha1:'):
        print(line)
)";

// The summary's keys in order, then its fields and every miss object.
const char kJsonCheck[] = R"(import sys, json
text = open(sys.argv[1], encoding='utf-8').read()
assert text.endswith('}\n') and text.count('\n') == 1, repr(text[-3:])
doc = json.loads(text, object_pairs_hook=lambda pairs: pairs)
print(','.join(k for k, _ in doc))
d = dict(doc)
for k, _ in doc:
    if k != 'misses':
        print('%s=%r' % (k, d[k]))
for m in d['misses']:
    print(','.join('%s=%r' % kv for kv in m))
)";

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old text is copied because changing the environment may invalidate the pointer. had_ keeps
  // a variable that was set but empty apart from one that was not set, and a null value removes
  // the variable for the scope.
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace heal_test

// Zero lets the function run as usual. Only a match of both address and instruction set is
// counted, and it is counted before the hook runs, even if the hook then declines.
extern "C" int gba_mod_function_entry(u32 pc, u32 thumb, void* cpu) {
  heal_test::ModHook& h = heal_test::g_mod_hook;
  if (!cpu || !h.take_over) return 0;
  if ((pc & ~1u) != h.pc || (thumb != 0) != h.thumb) return 0;
  ++h.calls;
  return h.take_over();
}
