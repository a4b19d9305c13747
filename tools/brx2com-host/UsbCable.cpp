/*
 * Takes a cable from library start, through the search, to a running backend. The steps build on
 * each other: List and Find use the context made by the constructor, and Connect also uses the
 * device that a successful Find stored. A step that fails leaves its reason in one shared problem
 * text.
 */
#include "tools/brx2com-host/UsbCable.h"

#include <iostream>

#include "driver/host/LibusbLink.h"

UsbCable::UsbCable() {
    usbhost::UsbError error = usbhost::UsbError::Success;
    context_ = usbhost::OpenLibusb(error);
    if (!context_) problem_ = usbhost::LibraryStartProblem(error);
}

UsbCable::~UsbCable() {
    // The backend was given the context, so it is dropped while that still exists.
    backend_.reset();
    context_.reset();
}

std::string UsbCable::List(usbhost::CableIds ids) {
    return usbhost::ListCandidates(*context_, ids);
}

bool UsbCable::Find(usbhost::CableIds ids, std::optional<usbhost::DeviceAddress> wanted) {
    const usbhost::CableChoice choice = usbhost::ChooseCable(*context_, ids, wanted);
    found_ = choice.device;
    problem_ = choice.problem;
    return found_.has_value();
}

bool UsbCable::Connect(usbhost::CableIds ids, bool detachKernelDriver, UnplugHandler onUnplug) {
    usbhost::CableOpening opening = usbhost::OpenCable(*context_, *found_, ids, detachKernelDriver);
    if (!opening.cable) {
        problem_ = opening.problem;
        return false;
    }
    backend_ = std::make_unique<usbhost::UsbBackend>(
        *context_, std::move(*opening.cable), std::move(onUnplug),
        [](const std::string& problem) { std::cerr << "brx2com-host: " << problem << '\n'; });
    return true;
}
