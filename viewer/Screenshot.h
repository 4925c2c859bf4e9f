#pragma once

#include <ctime>
#include <string>

// Saving the window as a PNG picture.

// "YYYYMMDD-HHMMSS" for the given local time: the stamp in the names of pictures and recordings.
std::string localTimeStamp(const std::tm& localTime);

// Makes the folder at path, or finds it already there as a folder. False, with the reason, when it
// cannot be made or a file of that name is in the way.
bool makeFolder(const std::string& path, std::string& error);

// "strandora-YYYYMMDD-HHMMSS.png" for the given local time.
std::string screenshotFileName(const std::tm& localTime);

// directory/fileName, or the first of directory/NAME-2.png, NAME-3.png ... that names nothing yet,
// so that a second picture within the same second keeps the first.
std::string freeScreenshotPath(const std::string& directory, const std::string& fileName);

// Writes an RGB picture of 8 bits a channel, given bottom row first as OpenGL reads it back, as a
// PNG with the top row first. The file appears whole or not at all: it is written under a temporary
// name beside path and renamed when complete. On failure error says why in a few words.
bool writePngFile(const std::string& path, int width, int height, const unsigned char* bottomUpRgb, std::string& error);

// The working directory, or "." when it cannot be named.
std::string workingDirectory();

// The folder pictures go to: base/screenshots, made when it is missing (and ignored by git in the
// checkout, so that pictures never show as changes there). False, with the reason, when it cannot
// be made or a file of that name is in the way.
constexpr const char* screenshotFolderName = "screenshots";
bool makeScreenshotFolder(const std::string& base, std::string& folder, std::string& error);

// Picks the name, writes the picture and prints " screenshot: PATH " or, when it could not be
// written, " screenshot failed: PATH: REASON ". Returns whether the picture was saved.
bool saveScreenshot(const std::string& directory, const std::tm& localTime, int width, int height,
                    const unsigned char* bottomUpRgb);
