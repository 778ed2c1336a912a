#pragma once
// PLANT
int Middle();
