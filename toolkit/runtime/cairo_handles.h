#pragma once
// Owning handles for Cairo and Pango objects (header only: users already link Cairo and Pango).
#include <cairo.h>
#include <glib-object.h>
#include <pango/pango.h>

#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"

namespace tk {

using CairoSurface = Handle<cairo_surface_t, cairo_surface_destroy>;
using CairoContext = Handle<cairo_t, cairo_destroy>;
using CairoPattern = Handle<cairo_pattern_t, cairo_pattern_destroy>;
using PangoLayoutPtr = GObjectPtr<PangoLayout>;
using PangoFontPtr = GObjectPtr<PangoFont>;
using PangoFontDescriptionPtr = Handle<PangoFontDescription, pango_font_description_free>;
using PangoAttrListPtr = Handle<PangoAttrList, pango_attr_list_unref>;
using PangoLayoutIterPtr = Handle<PangoLayoutIter, pango_layout_iter_free>;

}  // namespace tk
