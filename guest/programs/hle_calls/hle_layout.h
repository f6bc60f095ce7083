/* Where the BIOS-call program finds the streams the test puts in EWRAM, where it
 * writes, and the order of its result words. Shared by the program and its test. */
#ifndef HLE_LAYOUT_H
#define HLE_LAYOUT_H

#define HLE_IN_LZ 0x02020000u
#define HLE_IN_LZ_VRAM 0x02021000u
#define HLE_IN_HUFF 0x02022000u
#define HLE_IN_RL 0x02023000u
#define HLE_IN_DIFF8 0x02024000u
#define HLE_IN_DIFF16 0x02025000u
#define HLE_IN_COPY 0x02026000u
#define HLE_PLAIN_BYTES 256u

#define HLE_OUT_LZ 0x02030000u
#define HLE_OUT_LZ_VRAM 0x06000000u
#define HLE_OUT_HUFF 0x02031000u
#define HLE_OUT_RL 0x02032000u
#define HLE_OUT_RL_VRAM 0x06001000u
#define HLE_OUT_DIFF8 0x02033000u
#define HLE_OUT_DIFF16 0x02034000u
#define HLE_OUT_CPUSET 0x02035000u
#define HLE_OUT_FILL 0x02035100u
#define HLE_OUT_FAST 0x02035200u
#define HLE_OUT_UNPACK 0x02035300u

#define HLE_DIV_CASES 6
#define HLE_SQRT_CASES 6
#define HLE_ATAN_CASES 4
#define HLE_ATAN2_CASES 6

/* Result words: magic, then per Div case R0 R1 R3, DivArm R0 R1, Sqrt results,
 * ArcTan results, ArcTan2 results, checksum R0, MidiKey2Freq R0, end marker. */
#define HLE_RES_MAGIC 0
#define HLE_RES_DIV 1
#define HLE_RES_DIVARM (HLE_RES_DIV + 3 * HLE_DIV_CASES)
#define HLE_RES_SQRT (HLE_RES_DIVARM + 2)
#define HLE_RES_ATAN (HLE_RES_SQRT + HLE_SQRT_CASES)
#define HLE_RES_ATAN2 (HLE_RES_ATAN + HLE_ATAN_CASES)
#define HLE_RES_CHECKSUM (HLE_RES_ATAN2 + HLE_ATAN2_CASES)
#define HLE_RES_MIDI (HLE_RES_CHECKSUM + 1)
#define HLE_RES_END (HLE_RES_MIDI + 1)
#define HLE_RESULTS (HLE_RES_END + 1)

#define HLE_MAGIC 0x51E0B105u
#define HLE_DONE 0x600DF00Du

#endif
