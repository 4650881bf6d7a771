#version 300 es
// The Level II probe: one synthetic sweep drawn as a disc, north up, slots clockwise, the nearest
// gate and slot of each pixel coloured from the palette. It must match the CPU reference raster.
precision highp float;
precision highp int;

uniform float uWidth;
uniform float uHeight;
uniform float uGates;
uniform float uSlots;
uniform float uRadius;
uniform highp sampler2D uData;     // gates wide, slots high; the code in red
uniform highp sampler2D uPalette;  // 256 wide, 1 high

out vec4 colour;

void main() {
  // gl_FragCoord counts rows from the bottom; the picture's row 0 is its top (north).
  float row = uHeight - gl_FragCoord.y;
  float x = (gl_FragCoord.x - uWidth * 0.5) / (uWidth * 0.5);
  float y = (row - uHeight * 0.5) / (uHeight * 0.5);
  float d = sqrt(x * x + y * y);
  if (d > 1.0) {
    colour = vec4(0.0);
    return;
  }
  float turns = atan(x, -y) / 6.28318530718;
  turns -= floor(turns);
  int gate = clamp(int(floor(d * uRadius + 0.5)), 0, int(uGates) - 1);
  int slot = clamp(int(floor(turns * uSlots + 0.5)), 0, int(uSlots) - 1);
  int code = int(texelFetch(uData, ivec2(gate, slot), 0).r * 255.0 + 0.5);
  colour = texelFetch(uPalette, ivec2(code, 0), 0);
}
