#pragma once
// The pictures of the screenshot tour, as files in its folder: what the tour
// writes and the check expects.
#include <array>

namespace tour {

struct TPicture {
  const char* File;
  // The smallest size that still shows the whole of it.
  int MinWidth;
  int MinHeight;
};

inline constexpr std::array<TPicture, 8> kPictures = {{
    {"tab0_area.png", 800, 600},
    {"tab1_ports.png", 800, 600},
    {"tab2_controllers.png", 800, 600},
    {"tab3_cards.png", 800, 600},
    {"tab4_events.png", 800, 600},
    {"io_panel_zarn200.png", 200, 80},
    {"card_editor.png", 800, 600},
    {"about.png", 150, 100},
}};

}  // namespace tour
