#pragma once
// What the wizard's files share.
#include <string>
#include <string_view>

namespace hv::report_wizard_detail {

std::string trimmed(std::string_view s);

}  // namespace hv::report_wizard_detail
