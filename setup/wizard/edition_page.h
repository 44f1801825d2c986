// The edition page ("FProdDlgProc" 5800): four check boxes, one per installable edition,
// turned into the edition flags and component masks every later page starts from.
#pragma once

#include <cstdint>

#include "setup/base/install_state.h"
#include "setup/base/message_ids.h"

namespace qx7::setup {

// Given when Continue is chosen with no box checked.

// The edition row of each box of "PCheckListIn", in box order.
constexpr int kEditionBoxes[4] = {kServer, kDevelopersKit, kWebConnection, kGatewayMultiUser};
// On Windows 95, which runs neither the Server nor the Multi-User Gateway, boxes 1 and 4
// stand for their single-user editions (the dialog labels them so while "PRadioListIn"
// items 1 and 2 are "1"), and the Web Connection box is refused.
constexpr int kWindows95EditionBoxes[4] = {kSingleUser, kDevelopersKit, kWebConnection, kGatewaySingleUser};

// The edition row box i (from 0) stands for on this platform.
int EditionOfBox(const SetupRun& run, int box);

// Shows the edition page until Back or Continue and rebuilds the selected flags, BaseMask,
// EditionMask, DocumentationMask and WebOnly from the boxes (also after Back, so the choice
// is kept). Continue moves to the install type page, or to the target directory page when
// only the Web Connection edition is checked (the Runtime Kit is then selected with it and
// EditionSizeText measured); with nothing checked it gives message 0x4000008C and stays.
// On Windows 95 a checked Web Connection box is given back unchecked with message
// 0x40000054 and the page is shown again, so that no edition the system cannot run is
// installed. A changed choice ("PChangeCheck" "Y") makes the install type page and the custom page
// build their lists again. Returns 0, or 135 when its lists cannot be built or its help's
// lists cannot be filled. A silent run only builds the lists and shows nothing.
int EditionPage(SetupRun& run);

}  // namespace qx7::setup
