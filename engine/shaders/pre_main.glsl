// OrvFX pre main: the effect's fxPre at uv, kept within half-float range.
void main() { fragColor = clamp(fxPre(i_uv / maxUV), -65000.0, 65000.0); }
