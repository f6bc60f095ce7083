@ Code addresses in literal pools. FUNC labels must be found (size = expected extent);
@ labels starting with "no_" must not become functions; the OBJECT is a data range.
    .syntax unified
    .text
    .thumb
    .balign 4
    .type   lit_entry, %function
    .thumb_func
lit_entry:
    ldr     r0, lit_pool0
    ldr     r1, lit_pool1
    ldr     r2, lit_pool2
    ldr     r3, lit_pool3
    ldr     r4, lit_pool4
    bx      lr
    .size   lit_entry, . - lit_entry
    .balign 4
lit_pool0:
    .word   lit_thumb_target        @ odd: Thumb code
lit_pool1:
    .word   lit_arm_target          @ ARM code with STMDB SP!, {..., LR}
lit_pool2:
    .word   no_arm_plain            @ ARM code without that prologue
lit_pool3:
    .word   no_spec_bad + 1         @ Thumb code that branches into data
lit_pool4:
    .word   no_lowbits2             @ low bits 2: neither mode

    .type   lit_thumb_target, %function
    .thumb_func
lit_thumb_target:
    movs    r0, #1
    adds    r0, #2
    adds    r0, #3
    adds    r0, #4
    adds    r0, #5
    bx      lr
    .size   lit_thumb_target, . - lit_thumb_target

    .balign 4
    .thumb
    nop
no_lowbits2:
    movs    r0, #1
    adds    r0, #2
    adds    r0, #3
    adds    r0, #4
    adds    r0, #5
    bx      lr

    .balign 4
no_spec_bad:
    movs    r0, #1
    cmp     r0, #1
    beq     lit_data_region
    adds    r0, #1
    adds    r0, #1
    bx      lr
    .size   no_spec_bad, . - no_spec_bad

    .arm
    .balign 4
    .type   lit_arm_target, %function
lit_arm_target:
    stmdb   sp!, {r4, lr}
    mov     r4, #1
    add     r4, r4, #1
    add     r4, r4, #2
    mov     r0, r4
    ldmia   sp!, {r4, pc}
    .size   lit_arm_target, . - lit_arm_target

no_arm_plain:
    mov     r0, #7
    add     r0, r0, #1
    add     r0, r0, #1
    add     r0, r0, #1
    add     r0, r0, #1
    bx      lr

    .type   lit_data_region, %object
lit_data_region:
    .word   0x11111111, 0x22222222, 0x33333333, 0x44444444
    .size   lit_data_region, . - lit_data_region
