/*
 * Defines the shared media; both handles stay 0 until LoadScene runs.
 */
#include "state/shared.h"

RaceMedia raceMedia;
int titleImage = 0;
int yukkuriImage = 0;
