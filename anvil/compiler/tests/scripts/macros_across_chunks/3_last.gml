#macro LIMIT 50
#macro LABEL "limit"
print(LABEL + "!");
