#pragma once
// The check of a manifest that lists one current file over and over, against one that lists as
// many current files once each: a file listed again is looked at and read for its first entry
// only, so its other entries must cost no more than files of their own. Built for Linux and
// for Windows (run under Wine), as the two spend differently on a look at a file.
//
// Prints each ratio, duplicates over distinct files, with the cache off (every file read) and
// with the digests remembered, median of `rounds` interleaved pairs.
int CheckDuplicates(int entries, int rounds);
