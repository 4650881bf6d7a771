#pragma once
// What screen readers hear through ATK: the announcements of live regions, with the role, name
// and live attribute of the accessible object each comes from.
#include <atk/atk.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace hv::testing {

struct Heard {
  struct Said {
    AtkRole role;
    std::string name, text, live;
  };
  std::vector<Said> said;
  guint signal = g_signal_lookup("announcement", ATK_TYPE_OBJECT);
  gulong hook = 0;

  Heard() {
    EXPECT_NE(signal, 0u) << "this ATK has no announcements";
    if (!signal) return;
    hook = g_signal_add_emission_hook(
        signal, 0,
        [](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
          auto* obj = ATK_OBJECT(g_value_get_object(&params[0]));
          Said s{atk_object_get_role(obj), atk_object_get_name(obj) ? atk_object_get_name(obj) : "",
                 g_value_get_string(&params[1]) ? g_value_get_string(&params[1]) : "", ""};
          AtkAttributeSet* attrs = atk_object_get_attributes(obj);
          for (GSList* a = attrs; a; a = a->next) {
            const auto* attr = static_cast<AtkAttribute*>(a->data);
            if (std::string_view(attr->name) == "container-live") s.live = attr->value;
          }
          atk_attribute_set_free(attrs);
          static_cast<Heard*>(data)->said.push_back(std::move(s));
          return TRUE;
        },
        this, nullptr);
  }
  ~Heard() {
    if (hook) g_signal_remove_emission_hook(signal, hook);
  }
  Heard(const Heard&) = delete;
  Heard& operator=(const Heard&) = delete;
  // What was said since the last call, each from a polite live region named as it was read.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (const auto& s : said) {
      EXPECT_EQ(s.role, ATK_ROLE_STATUSBAR) << s.text;
      EXPECT_EQ(s.live, "polite") << s.text;
      EXPECT_EQ(s.name, s.text);
      out.push_back(s.text);
    }
    said.clear();
    return out;
  }
};

}  // namespace hv::testing
