@ The main loops that main copies into RAM: position-independent Thumb code.
@ r0 = address of the frame counter the VBlank handler raises, r1 = the frame's work
@ (a Thumb function, bit 0 set), called with the new count in r0. Neither returns.
    .syntax unified
    .section .rodata
    .thumb
    .align  2
    .global ram_spin_code, ram_spin_code_end
ram_spin_code:                  @ spins on the counter
    movs    r4, r0
    movs    r5, r1
    ldr     r6, [r4]
1:  ldr     r7, [r4]
    cmp     r7, r6
    beq     1b
    movs    r6, r7
    movs    r0, r7
    mov     r3, pc              @ this address + 4
    adds    r3, #5              @ return to the branch below, in Thumb state
    mov     lr, r3
    bx      r5
    b       1b
    .align  2
ram_spin_code_end:

    .global ram_halt_code, ram_halt_code_end
ram_halt_code:                  @ halts in the BIOS until an interrupt has been served
    movs    r4, r0
    movs    r5, r1
    ldr     r6, [r4]
1:  swi     0x02
    ldr     r7, [r4]
    cmp     r7, r6
    beq     1b
    movs    r6, r7
    movs    r0, r7
    mov     r3, pc
    adds    r3, #5
    mov     lr, r3
    bx      r5
    b       1b
    .align  2
ram_halt_code_end:
