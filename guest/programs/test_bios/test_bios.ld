/* The test BIOS: one section at the start of the address space. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY {
  bios : ORIGIN = 0x00000000, LENGTH = 16K
}

SECTIONS {
  .text : { *(.text .text.*) } > bios
  /DISCARD/ : { *(.note.*) *(.comment) *(.ARM.attributes) }
}
