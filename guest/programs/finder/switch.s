@ Switch dispatch through tables of code addresses. Every FUNC label is a function the
@ finder must report, with its size as the expected extent; OBJECT labels are the tables.
    .syntax unified
    .text

@ ---- Thumb switch: compare, scale, add the table address, load, write R15.
    .thumb
    .balign 4
    .type   sw_entry, %function
    .thumb_func
sw_entry:
    cmp     r0, #3
    bhi     sw_default
    lsls    r0, r0, #2
    ldr     r1, sw_table_addr
    adds    r0, r0, r1
    ldr     r0, [r0]
    mov     pc, r0
    .size   sw_entry, . - sw_entry
    .balign 4
sw_table_addr:
    .word   sw_table
    .type   sw_table, %object
sw_table:
    .word   sw_case0, sw_case1, sw_case2, sw_case3
    .size   sw_table, . - sw_table
    .word   sw_default              @ looks like a fifth case; the bound stops the read here

    .type   sw_case0, %function
    .thumb_func
sw_case0:
    movs    r0, #10
    b       sw_done
    .size   sw_case0, . - sw_case0
    .type   sw_case1, %function
    .thumb_func
sw_case1:
    movs    r0, #11
    b       sw_done
    .size   sw_case1, . - sw_case1
    .type   sw_case2, %function
    .thumb_func
sw_case2:
    movs    r0, #12
    b       sw_done
    .size   sw_case2, . - sw_case2
    .type   sw_case3, %function
    .thumb_func
sw_case3:
    movs    r0, #13
    b       sw_done
    .size   sw_case3, . - sw_case3
    .type   sw_default, %function
    .thumb_func
sw_default:
    movs    r0, #0
    .size   sw_default, . - sw_default   @ falls into sw_done, which clips it
    .type   sw_done, %function
    .thumb_func
sw_done:
    bx      lr
    .size   sw_done, . - sw_done

@ ---- The bound reaches the table through a branch: CMP #2 then BLS to the dispatcher.
    .balign 4
    .type   ls_entry, %function
    .thumb_func
ls_entry:
    cmp     r0, #2
    bls     ls_dispatch
    movs    r0, #0
    bx      lr
    .size   ls_entry, . - ls_entry
    .type   ls_dispatch, %function
    .thumb_func
ls_dispatch:
    lsls    r0, r0, #2
    ldr     r1, ls_table_addr
    adds    r0, r1, r0
    ldr     r0, [r0]
    mov     pc, r0
    .size   ls_dispatch, . - ls_dispatch
    .balign 4
ls_table_addr:
    .word   ls_table
    .type   ls_table, %object
ls_table:
    .word   ls_case0, ls_case1, ls_case2
    .size   ls_table, . - ls_table
    .word   ls_case0, ls_case1      @ more code addresses past the bound
    .type   ls_case0, %function
    .thumb_func
ls_case0:
    movs    r0, #20
    bx      lr
    .size   ls_case0, . - ls_case0
    .type   ls_case1, %function
    .thumb_func
ls_case1:
    movs    r0, #21
    bx      lr
    .size   ls_case1, . - ls_case1
    .type   ls_case2, %function
    .thumb_func
ls_case2:
    movs    r0, #22
    bx      lr
    .size   ls_case2, . - ls_case2

@ ---- ARM table dispatched by BX: each entry picks its own instruction set.
    .arm
    .balign 4
    .type   bx_entry, %function
bx_entry:
    cmp     r0, #2
    bhi     bx_default
    ldr     r1, bx_table_addr
    ldr     r0, [r1, r0, lsl #2]
    bx      r0
    .size   bx_entry, . - bx_entry
bx_table_addr:
    .word   bx_table
    .type   bx_table, %object
bx_table:
    .word   bx_case_arm, bx_case_thumb, bx_case_arm2
    .size   bx_table, . - bx_table
    .type   bx_case_arm, %function
bx_case_arm:
    mov     r0, #30
    bx      lr
    .size   bx_case_arm, . - bx_case_arm
    .type   bx_case_arm2, %function
bx_case_arm2:
    mov     r0, #32
    bx      lr
    .size   bx_case_arm2, . - bx_case_arm2
    .type   bx_default, %function
bx_default:
    mov     r0, #0
    bx      lr
    .size   bx_default, . - bx_default
    .thumb
    .type   bx_case_thumb, %function
    .thumb_func
bx_case_thumb:
    movs    r0, #31
    bx      lr
    .size   bx_case_thumb, . - bx_case_thumb

@ ---- Thumb table dispatched by a call to a stub that holds BX; no compare, so the
@ table is read until its first entry that is not code.
    .balign 4
    .type   stub_entry, %function
    .thumb_func
stub_entry:
    push    {lr}
    lsls    r0, r0, #2
    ldr     r1, stub_table_addr
    adds    r0, r0, r1
    ldr     r0, [r0]
    bl      stub_call_via_r0
    .size   stub_entry, . - stub_entry      @ ends at the call's return address
    .type   stub_ret, %function
    .thumb_func
stub_ret:
    pop     {pc}
    .size   stub_ret, . - stub_ret
    .type   stub_call_via_r0, %function
    .thumb_func
stub_call_via_r0:
    bx      r0
    .size   stub_call_via_r0, . - stub_call_via_r0
    .balign 4
stub_table_addr:
    .word   stub_table
    .type   stub_table, %object
stub_table:
    .word   stub_case_thumb, stub_case_arm
    .size   stub_table, . - stub_table
    .word   0                       @ ends the table
    .type   stub_case_thumb, %function
    .thumb_func
stub_case_thumb:
    movs    r0, #40
    bx      lr
    .size   stub_case_thumb, . - stub_case_thumb
    .arm
    .balign 4
    .type   stub_case_arm, %function
stub_case_arm:
    mov     r0, #41
    bx      lr
    .size   stub_case_arm, . - stub_case_arm
