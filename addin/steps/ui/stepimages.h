#pragma once
// The pictures of the send command's dialogs, drawn rather than loaded: the product's logo
// (painted where a dialog's placeholder 10027 sits) and the step runner's five 16 x 16 step
// images, in the order of CStepOp::Image.
#include <QIcon>
#include <QPixmap>
#include <vector>

QPixmap LogoPixmap();
std::vector<QIcon> StepImages();
