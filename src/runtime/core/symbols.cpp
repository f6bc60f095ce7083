// Guest address -> translated function name and offset, for diagnostics.
#include "runtime/core/runtime_api.h"

namespace {

// No copies: registered rows must outlive every lookup.
const GbaSymbolEntry* g_cart;
// The lookups test both the pointer and the count, so a table that was never registered, or was
// registered empty, simply yields no name.
u32 g_cart_n;
const GbaSymbolEntry* g_bios;
u32 g_bios_n;
const GbaSymbolEntry* g_data;
u32 g_data_n;

// Rows starting at or below the address; the candidate is the last of them.
u32 rows_at_or_below(const GbaSymbolEntry* rows, u32 count, u32 address) {
  // Binary search that needs rows in ascending address order: rows before lo start at or below the
  // address, rows from hi on start above it. With rows at 0x100 and 0x200 and address 0x180, hi
  // drops to 1, lo rises to 1, and the result 1 selects rows[0].
  u32 lo = 0, hi = count;
  while (lo < hi) {
    const u32 mid = lo + (hi - lo) / 2;
    if (address < rows[mid].addr)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

extern "C" {

void gba_symbol_register_cart(const GbaSymbolEntry* rows, u32 count) {
  g_cart = rows;
  g_cart_n = count;
}

void gba_symbol_register_bios(const GbaSymbolEntry* rows, u32 count) {
  g_bios = rows;
  g_bios_n = count;
}

void gba_data_symbol_register_cart(const GbaSymbolEntry* rows, u32 count) {
  g_data = rows;
  g_data_n = count;
}

const char* gba_symbol_lookup(u32 address, u32* offset) {
  if (offset) *offset = 0;
  // An address below the first BIOS row, or one whose row has no name, falls through to the
  // cartridge table.
  if (address <= 0x3FFF && g_bios && g_bios_n) {
    if (const u32 lo = rows_at_or_below(g_bios, g_bios_n, address)) {
      const GbaSymbolEntry& row = g_bios[lo - 1];
      if (offset) *offset = address - row.addr;
      if (row.name) return row.name;
    }
  }
  if (!g_cart || g_cart_n == 0) return nullptr;
  const u32 lo = rows_at_or_below(g_cart, g_cart_n, address);
  if (lo == 0) return nullptr;
  const GbaSymbolEntry& row = g_cart[lo - 1];
  // Function rows are not checked against a size, so an address far past the last function still
  // gets its name, with a large offset.
  if (offset) *offset = address - row.addr;
  return row.name;
}

const char* gba_data_symbol_lookup(u32 address, u32* offset) {
  if (offset) *offset = 0;
  if (!g_data || g_data_n == 0) return nullptr;
  const u32 lo = rows_at_or_below(g_data, g_data_n, address);
  if (lo == 0) return nullptr;
  const GbaSymbolEntry& row = g_data[lo - 1];
  // A row of size 0 is taken as 32 bytes long: at 0x03000100 it covers up to 0x0300011F. The
  // subtraction below cannot wrap, because the search returned a row at or below the address.
  const u32 limit = row.size ? row.size : 32;
  if (address - row.addr >= limit) return nullptr;
  if (offset) *offset = address - row.addr;
  return row.name;
}

}  // extern "C"
