#import frag_header
#import frag_color_batched
#import find_color_batched

void main() {
    FragColor = find_color(v_TexCoords) * v_Color;
}
