@ Functions that share code, and an entry into the middle of a loop.
    .syntax unified
    .text
    .arm
    .balign 4
    .type   ov_caller, %function
ov_caller:
    stmdb   sp!, {r4, lr}
    bl      ov_outer
    bl      ov_inner
    ldmia   sp!, {r4, pc}
    .size   ov_caller, . - ov_caller

@ ov_outer runs on into ov_inner: its extent ends where ov_inner starts.
    .type   ov_outer, %function
ov_outer:
    mov     r0, #1
    add     r0, r0, #2
    .size   ov_outer, . - ov_outer
    .type   ov_inner, %function
ov_inner:
    add     r0, r0, #3
    bx      lr
    .size   ov_inner, . - ov_inner

    .thumb
    .balign 4
    .type   rs_func, %function
    .thumb_func
rs_func:
    push    {r4, lr}
    movs    r0, #0
rs_loop:
    adds    r0, #1
    cmp     r0, #10
    bne     rs_loop
    pop     {r4, pc}
    .size   rs_func, . - rs_func
