@ The driver's entry that publishes its SoundInfo: the literal pool holds the pointer cell,
@ the ident, the SoundInfo address, VCOUNT and the offset of the PCM ring, in that order.
    .section .text.sound_install, "ax"
    .arm
    .align 2
    .global sound_install
    .type sound_install, %function
sound_install:                  @ returns the PCM ring
    ldr     r0, pool_info
    ldr     r1, pool_cell
    str     r0, [r1]
    ldr     r2, pool_ident
    add     r2, r2, #1          @ live
    str     r2, [r0]
    ldr     r3, pool_vcount
1:  ldrh    r2, [r3]            @ publish during the VBlank lines, away from the mixer
    cmp     r2, #160
    blo     1b
    ldr     r2, pool_ring
    add     r0, r0, r2
    bx      lr
    .align 2
pool_cell:   .word 0x03007FF0
pool_ident:  .word 0x68736D53
pool_info:   .word sound_info
pool_vcount: .word 0x04000006
pool_ring:   .word 0x00000350
    .size sound_install, . - sound_install
