#macro M0 x
#macro M1 M0 M0
#macro M2 M1 M1
#macro M3 M2 M2
#macro M4 M3 M3
#macro M5 M4 M4
#macro M6 M5 M5
#macro M7 M6 M6
#macro M8 M7 M7
#macro M9 M8 M8
#macro M10 M9 M9
#macro M11 M10 M10
#macro M12 M11 M11
#macro M13 M12 M12
#macro M14 M13 M13
#macro M15 M14 M14
#macro M16 M15 M15
#macro M17 M16 M16
#macro M18 M17 M17
#macro M19 M18 M18
#macro M20 M19 M19
#macro M21 M20 M20
#macro M22 M21 M21
#macro M23 M22 M22
#macro M24 M23 M23
y = M24
