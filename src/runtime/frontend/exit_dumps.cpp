// What a run leaves behind at shutdown: final-frame images, status lines and the exit reports.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debug/widescreen/ws_sidecar.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/clock.h"
#include "runtime/frontend/image_writers.h"
#include "runtime/frontend/run_session.h"
#include "runtime/selfheal/frontend_api.h"

namespace halvern {

namespace {

// Registers are stored low byte first: bytes 0x40, 0x01 read as 0x0140.
u16 io16(const gba::GbaBus& bus, u32 offset) { return static_cast<u16>(bus.io.regs[offset] | bus.io.regs[offset + 1] << 8); }

size_t count_nonzero(const u8* p, size_t n) {
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) k += p[i] != 0;
  return k;
}

}  // namespace

// Copies the captured register accesses to CSV, up to 1024 entries at a time, from the oldest
// still held. Both bounds are read once, before the loop. An unset or empty variable turns the
// dump off.
void write_mmio_dump() {
  const char* path = std::getenv("HALVERN_MMIO_DUMP");
  if (!path || !*path) return;
  FILE* f = std::fopen(path, "w");
  if (!f) return;
  std::fputs("idx,cycle,pc,addr,value,size\n", f);
  const u64 oldest = gba::gba_mmio_cap_oldest();
  const u64 total = gba::gba_mmio_cap_total();
  std::vector<gba::MmioCapEntry> batch(1024);
  for (u64 from = oldest; from < total;) {
    u64 first = from;
    const u64 got = gba::gba_mmio_cap_query(from, batch.size(), batch.data(), first);
    // An empty batch would leave from where it was and the loop would never end.
    if (got == 0) break;
    for (u64 i = 0; i < got; ++i) {
      const gba::MmioCapEntry& e = batch[i];
      std::fprintf(f, "%llu,%llu,0x%08x,0x%08x,0x%x,%u\n", static_cast<unsigned long long>(first + i),
                   static_cast<unsigned long long>(e.cycle), e.pc, e.addr, e.value, e.size);
    }
    // Counts on from first, the same base the row numbers use: first 5000 with 1024 entries
    // continues at 6024.
    from = first + got;
  }
  std::fclose(f);
  // The second number is one past the last index, not the last index itself.
  std::fprintf(stderr, "[mmio-dump] wrote %llu..%llu -> %s\n", static_cast<unsigned long long>(oldest),
               static_cast<unsigned long long>(total), path);
}

// Writes the last frame as BMP, PNG or both from one buffer of three bytes a pixel; a 240x160 view
// takes 115200 bytes. Does nothing, not even a render, when neither path is set.
void write_final_images(RunSession& s) {
  const Args& a = s.args;
  if (a.dump_bmp.empty() && a.dump_png.empty()) return;
  gba::GbaPpu& ppu = *s.ppu;
  gba::GbaBus& bus = *s.bus;
  const u32 w = ppu.view_width(), h = ppu.view_height();
  std::vector<u8> image(static_cast<size_t>(w) * h * 3, 0);
  // An active sidecar fills the margins now and the frame is drawn afresh with them.
  const bool sidecar_fill = ws_sidecar_enabled() && a.view_width > 240 && ws_sidecar_active_mode();
  if (sidecar_fill) ws_sidecar_active_fill();
  // The latched frame must hold at least width * height * 3 bytes at the current view size.
  // Without one, the picture is drawn from the registers and video memory as they stand now, with
  // the display control register at offset 0 passed separately.
  if (!sidecar_fill && ppu.frame_latched && ppu.latched_frame) {
    std::memcpy(image.data(), ppu.latched_frame.get(), image.size());
  } else {
    ppu.render(image.data(), io16(bus, 0), bus.io.regs, bus.vram, bus.oam, bus.pal);
  }
  if (!a.dump_bmp.empty() && !write_bmp(a.dump_bmp, image.data(), w, h))
    std::fprintf(stderr, "[halvern:runtime] failed to write %s\n", a.dump_bmp.c_str());
  if (!a.dump_png.empty() && !write_png(a.dump_png, image.data(), w, h))
    std::fprintf(stderr, "[halvern:runtime] failed to write %s\n", a.dump_png.c_str());
}

void print_final_status(RunSession& s) {
  const gba::GbaBus& bus = *s.bus;
  const gba::GbaPpu& ppu = *s.ppu;
  std::printf("\nfinal_pc=0x%08x unmapped=%zu io_unhandled=%zu steps=%llu cycles=%llu ppu_vcount=%u ppu_frames=%llu "
              "frames_presented=%d\n",
              g_cpu.R[15], static_cast<size_t>(bus.unmapped_accesses), static_cast<size_t>(bus.io.io_unhandled),
              static_cast<unsigned long long>(s.counters.steps), static_cast<unsigned long long>(s.counters.cycles),
              static_cast<unsigned>(ppu.vcount), static_cast<unsigned long long>(ppu.frame_count), s.frames_presented);
  // sizeof gives the full region size only while these members are arrays; as pointers they would
  // count just a few bytes. The totals in the text are fixed and must follow any change of size.
  std::printf("pal_nonzero=%zu/1024 vram_nonzero=%zu/98304 oam_nonzero=%zu/1024\n",
              count_nonzero(bus.pal, sizeof bus.pal), count_nonzero(bus.vram, sizeof bus.vram),
              count_nonzero(bus.oam, sizeof bus.oam));
  if (bus.matrix.enabled)
    std::printf("matrix_maps=%u matrix_highest_physical_end=0x%08x\n", bus.matrix.command_count, bus.matrix.high_water);
  // Standard output may be buffered when redirected; the flush puts these lines out before later
  // messages on standard error.
  std::fflush(stdout);
}

// Keeps only letters and digits, so the code can go into a file name: "AB/C" gives "ABC", and a
// code of zero bytes gives "unknown".
std::string exit_report_code(const gba::RomHeader& header) {
  std::string code;
  for (char ch : header.game_code)
    if (std::isalnum(static_cast<unsigned char>(ch))) code += ch;
  return code.empty() ? "unknown" : code;
}

void write_exit_reports(const gba::RomHeader& header, const gba::GbaBus& bus) {
  const std::string code = exit_report_code(header);

  const char* frag = std::getenv("HALVERN_MISS_FRAG");
  // The default name is used only when the variable is unset; an empty one is passed on as it is.
  // The temporary string lives until the call returns, so its pointer holds for that long.
  self_heal_write_report(frag ? frag : ("recomp_master_misses_" + code + ".toml.frag").c_str());
  const char* coverage = std::getenv("HALVERN_COVERAGE_JSON");
  self_heal_write_coverage_json(coverage ? coverage : ("recomp_coverage_" + code + ".json").c_str());

  // The save runs while the arguments are evaluated, so the file is handled before the line is
  // printed, and the count shown is the save's return value. The two logs below work the same way.
  if (const char* p = std::getenv("HALVERN_FP_SAVE"))
    std::printf("fp_ring_saved path=\"%s\" records=%u\n", p, runtime_fp_save_file(p));
  if (const char* p = std::getenv("HALVERN_IRQ_LOG"))
    std::printf("irq_log_saved path=\"%s\" records=%u\n", p, runtime_irq_log_save_file(p));
  if (const char* p = std::getenv("HALVERN_SWI_LOG"))
    std::printf("swi_log_saved path=\"%s\" records=%u\n", p, runtime_swi_log_save_file(p));
  if (const char* p = std::getenv("HALVERN_IWRAM_DUMP")) {
    std::FILE* f = std::fopen(p, "wb");
    bool ok = false;
    if (f) {
      ok = std::fwrite(bus.iwram, 1, 32768, f) == 32768;
      // fclose stands first so that the file is closed even after a short write. Its result counts
      // too, since buffered bytes may fail to reach the disk only at this point.
      ok = std::fclose(f) == 0 && ok;
    }
    if (ok) std::printf("iwram_dump_saved path=\"%s\" bytes=32768\n", p);
    else std::fprintf(stderr, "[halvern:runtime] could not write IWRAM dump \"%s\"\n", p);
  }
}

}  // namespace halvern
