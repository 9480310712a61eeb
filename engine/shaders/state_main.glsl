// OrvFX state main: the effect's fxState at uv, kept non-negative and within half-float range.
void main() { fragColor = clamp(fxState(i_uv / maxUV), 0.0, 65000.0); }
