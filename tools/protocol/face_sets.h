// Folders of labelled photographs named subjectN.CONDITION.png (the dev sets'
// layout): who is in them, which half of them a run uses, and whose they are.
#pragma once
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// The people of a folder: every "subjectN" with both subjectN.normal.png and
// subjectN.happy.png, in name order. False, with `error` saying why, when the
// folder cannot be read or holds no such pair.
bool list_people(const std::string& dir, std::vector<std::string>* people, std::string* error);

// Which people a run takes: all, or every other one in name order, so one half
// can tune and the other report.
enum people_choice { PEOPLE_ALL, PEOPLE_ODD, PEOPLE_EVEN };
bool parse_people_choice(const char* text, people_choice* choice);
const char* people_choice_name(people_choice choice);
// "odd": the 1st, 3rd, 5th ... person in name order; "even": the 2nd, 4th ...
std::vector<std::string> choose_people(const std::vector<std::string>& people, people_choice choice);

// The photograph DIR/PERSON.CONDITION.png as 8-bit BGR; empty when there is none
// or it cannot be read (quietly: the caller decides what a missing one means).
cv::Mat read_photo(const std::string& dir, const std::string& person, const char* condition);
bool photo_exists(const std::string& dir, const std::string& person, const char* condition);

// Whose photographs these are and on what terms, read from the folder's README.md
// at run time: its paragraphs naming the source (else its first) and the terms,
// on one line. Empty without a README.
std::string set_source_note(const std::string& dir);

// The label of a --frames picture, from the name it is listed under in its
// folder (a symbolic link's own name, never its target's): "smile" in it is a
// smile, else "neutral" a neutral frame, else no label.
enum frame_label { FRAME_UNLABELLED, FRAME_NEUTRAL, FRAME_SMILE };
frame_label label_from_name(const std::string& path);
