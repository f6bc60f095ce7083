/*
 * Runs game_main with the default entry steps and returns its result.
 */
#include "game/entry.h"

int main(int argc, char** argv) { return ovk::game_main(argc, argv, ovk::default_entry_steps()); }
