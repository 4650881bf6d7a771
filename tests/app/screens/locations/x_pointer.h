#pragma once
// The X server's own pointer, moved and pressed as a person would (XTest), for drags that GTK
// must see as real ones.
namespace hv::testing {
void pointerTo(int rootX, int rootY);
void pointerButton(bool down);
}  // namespace hv::testing
