@ Cartridge header room (gbafix fills it) in front of a fixture; fixtures are never run.
    .section .crt0, "ax"
    .arm
    .global _start
_start:
    b       _start
    .fill   0xBC, 1, 0
