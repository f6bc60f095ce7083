@ Start-up code of the guest test programs: header space, stacks, data copy, main.
    .section .crt0, "ax"
    .arm
    .global _start
_start:
    b       _reset
    .fill   0xBC, 1, 0          @ cartridge header, written by gbafix

_reset:
    mov     r0, #0x12           @ IRQ mode
    msr     cpsr_c, r0
    ldr     sp, =__sp_irq
    mov     r0, #0x13           @ supervisor mode
    msr     cpsr_c, r0
    ldr     sp, =__sp_svc
    mov     r0, #0x1F           @ system mode, IRQs enabled
    msr     cpsr_c, r0
    ldr     sp, =__sp_usr

    ldr     r0, =__iwram_lma    @ code and data that run from IWRAM
    ldr     r1, =__iwram_start
    ldr     r2, =__iwram_end
    bl      _copy
    ldr     r0, =__ewram_lma    @ EWRAM data
    ldr     r1, =__ewram_start
    ldr     r2, =__ewram_end
    bl      _copy
    ldr     r1, =__bss_start    @ clear .bss
    ldr     r2, =__bss_end
    mov     r3, #0
1:  cmp     r1, r2
    strlo   r3, [r1], #4
    blo     1b
    ldr     r1, =__sbss_start   @ clear EWRAM .sbss
    ldr     r2, =__sbss_end
2:  cmp     r1, r2
    strlo   r3, [r1], #4
    blo     2b

    ldr     r3, =main
    mov     lr, pc
    bx      r3
    .global __guest_exit
__guest_exit:                   @ main's return lands here; runners stop at this address
    b       __guest_exit

@ r0 source, r1 destination, r2 destination end (word multiples)
_copy:
    cmp     r1, r2
    ldrlo   r3, [r0], #4
    strlo   r3, [r1], #4
    blo     _copy
    bx      lr
    .pool
