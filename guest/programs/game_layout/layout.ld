/* The game's cartridge layout in miniature: the program's own code first, then the routines
 * the game copies into RAM and its observed functions at the game's cartridge offsets
 * (fixed.S places them relative to 0x080051D4). */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY {
  rom   : ORIGIN = 0x08000000, LENGTH = 32M
  iwram : ORIGIN = 0x03000000, LENGTH = 32K
  ewram : ORIGIN = 0x02000000, LENGTH = 256K
}

__sp_usr = 0x03007F00;
__sp_irq = 0x03007FA0;
__sp_svc = 0x03007FE0;

SECTIONS {
  .text : {
    KEEP(*(.crt0))
    *(.text .text.* .gnu.linkonce.t.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    KEEP(*(.init)) KEEP(*(.fini))
  } > rom
  ASSERT(. <= 0x080051D4, "program code runs into the fixed routines")
  .fixed 0x080051D4 : { KEEP(*(.fixed)) } > rom
  .rodata : ALIGN(4) { *(.rodata .rodata.* .gnu.linkonce.r.*) } > rom
  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > rom
  .ARM.exidx : { __exidx_start = .; *(.ARM.exidx* .gnu.linkonce.armexidx.*) __exidx_end = .; } > rom
  .init_array : { KEEP(*(.preinit_array)) KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array)) } > rom
  .fini_array : { KEEP(*(.fini_array)) } > rom
  . = ALIGN(4);

  .iwram : ALIGN(4) {
    __iwram_start = .;
    *(.iwram .iwram.* .iwram_code)
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(4);
    __iwram_end = .;
  } > iwram AT > rom
  __iwram_lma = LOADADDR(.iwram);

  .bss (NOLOAD) : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* .gnu.linkonce.b.*) *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > iwram

  .ewram : ALIGN(4) {
    __ewram_start = .;
    KEEP(*(.ewram.results))
    *(.ewram .ewram.*)
    . = ALIGN(4);
    __ewram_end = .;
  } > ewram AT > rom
  __ewram_lma = LOADADDR(.ewram);

  .sbss (NOLOAD) : ALIGN(4) {
    __sbss_start = .;
    *(.sbss .sbss.*)
    . = ALIGN(4);
    __sbss_end = .;
    end = .; __end__ = .;       /* heap for newlib's sbrk grows from here */
  } > ewram
  __rom_end = LOADADDR(.ewram) + SIZEOF(.ewram);

  /DISCARD/ : { *(.note.*) *(.comment) }
}
