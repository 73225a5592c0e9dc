# Runs the sample host for a few frames with --screenshot and checks the TGA it writes: an
# uncompressed 32-bit picture of the 640 by 480 frame, in which the statistics overlay has drawn
# its half-black box and its lines of text under the profile widget, and the window at the top
# right shows the sample world's walkers.
set(shot "${WORK}/user/sample-test.tga")
file(REMOVE "${shot}")
execute_process(COMMAND "${HOST}" 3 --screenshot sample-test.tga WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "SampleHost failed: ${result}")
endif()
if(NOT EXISTS "${shot}")
  message(FATAL_ERROR "no screenshot at ${shot}")
endif()
file(SIZE "${shot}" size)
math(EXPR expected "18 + 640 * 480 * 4")
if(NOT size EQUAL expected)
  message(FATAL_ERROR "screenshot of ${size} bytes, expected ${expected}")
endif()
file(READ "${shot}" header LIMIT 18 HEX)
if(NOT header STREQUAL "0000020000000000000000008002e0012000")
  message(FATAL_ERROR "unexpected TGA header ${header}")
endif()
# The pixel at (x, y) as "rrggbb" (rows are stored bottom up, each pixel as B, G, R, A).
function(pixel_at x y out)
  math(EXPR offset "18 + ((479 - ${y}) * 640 + ${x}) * 4")
  file(READ "${shot}" bgra OFFSET ${offset} LIMIT 4 HEX)
  string(SUBSTRING "${bgra}" 0 2 b)
  string(SUBSTRING "${bgra}" 2 2 g)
  string(SUBSTRING "${bgra}" 4 2 r)
  set(${out} "${r}${g}${b}" PARENT_SCOPE)
endfunction()

# Left of the profile widget the overlay's box darkens the cleared frame to half: compare a pixel
# inside the box (4, 46 and beyond) with one of the bare frame.
pixel_at(2 2 clear)
pixel_at(5 47 box)
foreach(channel 0 2 4)
  string(SUBSTRING "${clear}" ${channel} 2 c)
  string(SUBSTRING "${box}" ${channel} 2 o)
  math(EXPR c "0x${c}")
  math(EXPR o "0x${o}")
  math(EXPR diff "${c} / 2 - ${o}")
  if(diff GREATER 1 OR diff LESS -1)
    message(FATAL_ERROR "the overlay's box is not drawn: frame ${clear}, box ${box}")
  endif()
endforeach()

# The overlay's white text under the profile widget's 60% black list background is grey 102
# (0x66): many such pixels in the band of its lines.
math(EXPR bandOffset "18 + (479 - 140) * 640 * 4")
math(EXPR bandBytes "90 * 640 * 4")
file(READ "${shot}" band OFFSET ${bandOffset} LIMIT ${bandBytes} HEX)
string(REGEX MATCHALL "666666[0-9a-f][0-9a-f]" grey "${band}")
list(LENGTH grey greyCount)
if(greyCount LESS 300)
  message(FATAL_ERROR "the overlay's text is not drawn: ${greyCount} grey pixels")
endif()
# The walking camera's view of the sample world in the window at the top right (the viewport 352,
# 10, 256 by 100): the walkers in their lit colours besides the cleared black and the overlay's
# bar across the window, so more than two colours (alpha aside).
set(colours "")
foreach(y RANGE 10 109)
  math(EXPR offset "18 + ((479 - ${y}) * 640 + 352) * 4")
  file(READ "${shot}" row OFFSET ${offset} LIMIT 1024 HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])[0-9a-f][0-9a-f]" "\\1;" pixels "${row}")
  list(APPEND colours ${pixels})
  list(REMOVE_DUPLICATES colours)
endforeach()
list(REMOVE_ITEM colours "")
list(LENGTH colours colourCount)
if(colourCount LESS 3)
  message(FATAL_ERROR "the sample world's window shows nothing: ${colourCount} colours (${colours})")
endif()
file(REMOVE "${shot}")
